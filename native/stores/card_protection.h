#pragma once

// Card numbers at rest. A protected number is a SecretBox value ("zorva-sealed:v1:" + Base64 of
// nonce, ciphertext and tag; AES-256-GCM) under the per-user key file `secret.key` in the
// application-data folder, created once with mode 0600. A number without that prefix is a clear
// one from a file written before the protection and is taken as it stands.

#include <string>
#include <string_view>

#include "core/app_context.h"
#include "core/result.h"
#include "core/secret_box.h"

namespace zorva::stores {

// Opens (or creates once) the user's key. "unknown path" without an application-data folder.
core::Result<core::SecretBox> open_card_box(const core::AppContext& app);

// Protects every clear number of `rows` in place (opening the key only when one is found).
template <typename Rows> core::Result<void> protect_card_numbers(const core::AppContext& app, Rows& rows)
{
    std::optional<core::SecretBox> box;
    for (auto& row : rows) {
        if (core::SecretBox::is_protected(row.card_number))
            continue;
        if (!box)
            box.emplace(TRY(open_card_box(app)));
        row.card_number = TRY(box->protect(row.card_number));
    }
    return core::success();
}

// Turns every protected number of `rows` back into the clear one; the first that cannot be opened
// fails the whole call.
template <typename Rows> core::Result<void> unprotect_card_numbers(const core::AppContext& app, Rows& rows)
{
    std::optional<core::SecretBox> box;
    for (auto& row : rows) {
        if (!core::SecretBox::is_protected(row.card_number))
            continue;
        if (!box)
            box.emplace(TRY(open_card_box(app)));
        row.card_number = TRY(box->unprotect(row.card_number));
    }
    return core::success();
}

} // namespace zorva::stores
