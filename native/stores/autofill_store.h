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

struct AutofillAddressSetPayload {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> address_line1;
    std::optional<std::string> address_line2;
    std::optional<std::string> city;
    std::optional<std::string> state;
    std::optional<std::string> zip;
    std::optional<std::string> country;
    std::optional<std::string> phone;
    std::optional<std::string> email;

    static constexpr std::string_view json_name = "AutofillAddressSetPayload";
    static constexpr bool json_every_field_in_array = true;
    static constexpr auto fields()
    {
        using R = AutofillAddressSetPayload;
        return std::tuple {
            core::field("id", &R::id),
            core::field("name", &R::name),
            core::field("address_line1", &R::address_line1),
            core::field("address_line2", &R::address_line2),
            core::field("city", &R::city),
            core::field("state", &R::state),
            core::field("zip", &R::zip),
            core::field("country", &R::country),
            core::field("phone", &R::phone),
            core::field("email", &R::email),
        };
    }
};

struct AutofillPaymentSetPayload {
    std::optional<std::string> id;
    std::optional<std::string> card_name;
    std::string card_number; // clear
    std::optional<std::int32_t> expiry_month;
    std::optional<std::int32_t> expiry_year;
    std::optional<std::string> billing_zip;

    static constexpr std::string_view json_name = "AutofillPaymentSetPayload";
    static constexpr bool json_every_field_in_array = true;
    static constexpr auto fields()
    {
        using R = AutofillPaymentSetPayload;
        return std::tuple {
            core::field("id", &R::id),
            core::field("card_name", &R::card_name),
            core::field("card_number", &R::card_number),
            core::field("expiry_month", &R::expiry_month),
            core::field("expiry_year", &R::expiry_year),
            core::field("billing_zip", &R::billing_zip),
        };
    }
};

void register_autofill_commands(core::CommandRegistry& registry);

} // namespace zorva::stores
