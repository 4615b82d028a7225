/*
 * Defines constructor and destructor where WorkerPool is a complete type, as the unique_ptr
 * holding it requires.
 */
#include "core/app_context.h"

#include "core/worker_pool.h"

namespace zorva::core {

AppContext::AppContext(AppPaths paths, std::size_t worker_threads)
    : m_paths(std::move(paths))
    , m_pool(std::make_unique<WorkerPool>(worker_threads))
{
}

AppContext::~AppContext() = default;

} // namespace zorva::core
