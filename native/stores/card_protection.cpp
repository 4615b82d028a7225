/*
 * Locates the key file in the application-data folder and hands back the box opened on it.
 */
#include "stores/card_protection.h"

namespace zorva::stores {

core::Result<core::SecretBox> open_card_box(const core::AppContext& app)
{
    const auto& folder = app.paths().app_data;
    if (!folder)
        return core::fail_text("unknown path");
    return core::SecretBox::open(*folder / "secret.key");
}

} // namespace zorva::stores
