#pragma once

// The autofill store: `autofill.json` in the storage root's "browser" folder with the saved
// addresses and payment cards. A set command replaces the rows of its identifier by one new row at
// the end of its list.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/registry.h"
#include "stores/autofill_rows.h"

namespace zorva::stores {

struct AutofillStore {
    std::vector<AutofillAddressRow> addresses;
    std::vector<AutofillPaymentRow> payment; // card numbers as the file holds them

    static constexpr std::string_view json_name = "AutofillStore";
    static constexpr auto fields()
    {
        return std::tuple {
            core::field("addresses", &AutofillStore::addresses, core::Absent::Default),
            core::field("payment", &AutofillStore::payment, core::Absent::Default),
        };
    }
};

struct AutofillAddressSetPayload : AutofillAddressDetails {
    std::optional<std::string> id;

    static constexpr std::string_view json_name = "AutofillAddressSetPayload";
    static constexpr bool json_every_field_in_array = true;
    static constexpr auto fields()
    {
        return std::tuple_cat(
            std::tuple { core::field("id", &AutofillAddressSetPayload::id) }, AutofillAddressDetails::fields());
    }
};

struct AutofillPaymentSetPayload : AutofillPaymentDetails {
    std::optional<std::string> id;

    static constexpr std::string_view json_name = "AutofillPaymentSetPayload";
    static constexpr bool json_every_field_in_array = true;
    static constexpr auto fields()
    {
        return std::tuple_cat(
            std::tuple { core::field("id", &AutofillPaymentSetPayload::id) }, AutofillPaymentDetails::fields());
    }
};

void register_autofill_commands(core::CommandRegistry& registry);

} // namespace zorva::stores
