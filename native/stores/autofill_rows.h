#pragma once

// The rows of the autofill store. In memory and in the answers a payment row carries the clear card
// number; in `autofill.json` the number is protected (see card_protection.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json.h"

namespace zorva::stores {

// A stored row: its identifier, what its set command gave (`Details`, a payload's fields but its
// identifier), and when it was saved.
template <typename Details> struct AutofillRow : Details {
    std::string id;
    std::int64_t created_at_ms = 0;

    static constexpr bool json_every_field_in_array = true;
    static constexpr auto fields()
    {
        using R = AutofillRow;
        return std::tuple_cat(std::tuple { core::field("id", &R::id) }, Details::fields(),
            std::tuple { core::field("created_at_ms", &R::created_at_ms) });
    }
};

// What a saved address holds besides its identifier and its time: the set command's payload and
// the stored row both carry these fields, in this order.
struct AutofillAddressDetails {
    std::optional<std::string> name;
    std::optional<std::string> address_line1;
    std::optional<std::string> address_line2;
    std::optional<std::string> city;
    std::optional<std::string> state;
    std::optional<std::string> zip;
    std::optional<std::string> country;
    std::optional<std::string> phone;
    std::optional<std::string> email;

    static constexpr auto fields()
    {
        using R = AutofillAddressDetails;
        return std::tuple {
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

struct AutofillAddressRow : AutofillRow<AutofillAddressDetails> {
    static constexpr std::string_view json_name = "AutofillAddressRow";
};

// A saved card besides its identifier and its time, shared as the address details are. The card
// number is clear in a payload and in memory, protected in the file.
struct AutofillPaymentDetails {
    std::optional<std::string> card_name;
    std::string card_number;
    std::optional<std::int32_t> expiry_month;
    std::optional<std::int32_t> expiry_year;
    std::optional<std::string> billing_zip;

    static constexpr auto fields()
    {
        using R = AutofillPaymentDetails;
        return std::tuple {
            core::field("card_name", &R::card_name),
            core::field("card_number", &R::card_number),
            core::field("expiry_month", &R::expiry_month),
            core::field("expiry_year", &R::expiry_year),
            core::field("billing_zip", &R::billing_zip),
        };
    }
};

struct AutofillPaymentRow : AutofillRow<AutofillPaymentDetails> {
    static constexpr std::string_view json_name = "AutofillPaymentRow";
};

} // namespace zorva::stores
