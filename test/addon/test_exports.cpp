// The export table of the test addons, registered after the module's own exports through the
// registry's extra exports.
#include "test_exports.hpp"

#include "binding/registry.hpp"

namespace cs::binding {
namespace {

constexpr ExportEntry k_test_exports[] = {
    function_export<"liveObjects">(live_objects),
    function_export<"externalMemory">(external_memory),
    function_export<"implementations">(implementations),
    function_export<"packageVersion">(package_version),
    function_export<"tagAsForeign">(tag_as_foreign),
    function_export<"foreignRecords">(foreign_records),
    function_export<"fatalWithHeapExhausted">(fatal_with_heap_exhausted),
};

constexpr ClassProperty k_foreign_wrapped_properties[] = {
    {"constructor", true, foreign_wrapped_constructor, napi_default_jsproperty},
    {"value", false, foreign_wrapped_value, napi_default_jsproperty},
};

constexpr ClassEntry k_test_classes[] = {
    {"ForeignWrapped", k_foreign_wrapped_properties},
};

// Registered with the module's exports on every environment (lib.cpp); set at load, before the
// module is first registered.
[[maybe_unused]] const bool g_added = [] {
    add_extra_exports({k_test_exports, k_test_classes});
    return true;
}();

}  // namespace

}  // namespace cs::binding
