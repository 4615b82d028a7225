/*
 * Joins the product's name and version with one space.
 */
#include "config/identity.h"

#include <fmt/format.h>

namespace zorva::config {

std::string version_text()
{
    return fmt::format("{} {}", product_name, product_version);
}

} // namespace zorva::config
