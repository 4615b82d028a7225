#include "stores/autofill_store.h"

#include <algorithm>

#include "core/uuid.h"
#include "stores/card_protection.h"
#include "stores/store_clock.h"
#include "stores/store_file.h"

namespace zorva::stores {

namespace {
using core::AppContext;
using core::Result;

Result<std::filesystem::path> autofill_store_path(const AppContext& app)
{
    return browser_store_file(app, "autofill.json");
}

Result<AutofillStore> read_autofill_store(const AppContext& app)
{
    return read_record_store<AutofillStore>(TRY(autofill_store_path(app)));
}

// Every write protects the clear numbers of an older file; a number that is protected already is
// kept as it stands, so one that this key cannot open survives an address change untouched.
Result<void> write_autofill_store(const AppContext& app, AutofillStore store)
{
    auto path = TRY(autofill_store_path(app));
    TRY(protect_card_numbers(app, store.payment));
    return write_record_store(path, store);
}

template <typename Row> void remove_rows_with_id(std::vector<Row>& rows, const std::string& id)
{
    std::erase_if(rows, [&](const Row& row) { return row.id == id; });
}

Result<std::vector<AutofillAddressRow>> autofill_get_addresses(AppContext& app)
{
    return TRY(read_autofill_store(app)).addresses;
}

Result<std::vector<AutofillPaymentRow>> autofill_get_payment(AppContext& app)
{
    auto rows = TRY(read_autofill_store(app)).payment;
    TRY(unprotect_card_numbers(app, rows));
    return rows;
}

Result<std::string> autofill_set_address(AppContext& app, AutofillAddressSetPayload payload)
{
    auto store = TRY(read_autofill_store(app));
    auto id = payload.id ? *payload.id : core::new_uuid_v4();
    remove_rows_with_id(store.addresses, id);
    AutofillAddressRow row;
    static_cast<AutofillAddressDetails&>(row) = std::move(payload);
    row.id = id;
    row.created_at_ms = now_millis(app);
    store.addresses.push_back(std::move(row));
    TRY(write_autofill_store(app, std::move(store)));
    return id;
}

Result<std::string> autofill_set_payment(AppContext& app, AutofillPaymentSetPayload payload)
{
    auto store = TRY(read_autofill_store(app));
    auto id = payload.id ? *payload.id : core::new_uuid_v4();
    // The new number is protected whatever it looks like: a clear number that happens to begin
    // like a protected value must not reach the file as it is.
    auto box = TRY(open_card_box(app));
    auto protected_number = TRY(box.protect(payload.card_number));
    remove_rows_with_id(store.payment, id);
    AutofillPaymentRow row;
    static_cast<AutofillPaymentDetails&>(row) = std::move(payload);
    row.card_number = std::move(protected_number);
    row.id = id;
    row.created_at_ms = now_millis(app);
    store.payment.push_back(std::move(row));
    TRY(write_autofill_store(app, std::move(store)));
    return id;
}

Result<void> autofill_clear_all(AppContext& app)
{
    return write_autofill_store(app, {});
}
}

void register_autofill_commands(core::CommandRegistry& registry)
{
    using core::arg;
    registry.add("autofill_get_addresses", autofill_get_addresses);
    registry.add("autofill_get_payment", autofill_get_payment);
    registry.add("autofill_set_address", autofill_set_address, arg<AutofillAddressSetPayload>("payload"));
    registry.add("autofill_set_payment", autofill_set_payment, arg<AutofillPaymentSetPayload>("payload"));
    registry.add("autofill_clear_all", autofill_clear_all);
}

} // namespace zorva::stores
