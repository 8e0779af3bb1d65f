// Linked into OstrelService in sanitizer builds only. The SQLite3 ODBC driver loads
// odbcinst for itself and unloads it again, and odbcinst never frees what it reads from
// odbc.ini at connect. Kept loaded, those leaks stay attributable, and they are the only
// ones hidden.

#include <dlfcn.h>

namespace {

[[maybe_unused]] const bool odbcinstKeptLoaded =
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE) != nullptr;

}  // namespace

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libsqlite3odbc\nleak:libodbcinst\n";
}
