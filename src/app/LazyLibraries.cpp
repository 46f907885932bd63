// The slots and the resolver behind the program's entry points of LazyLibraries.S.
#include "app/LazyLibraries.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace vandrel::app {
namespace {

// The once_flag lets concurrent first calls share one dlopen. A failed dlopen also counts as done:
// handle stays null, and the resolver tests it after call_once.
struct LazyLibrary {
    const char* soname;
    std::once_flag once;
    void* handle = nullptr;
};

struct LazySymbol {
    LazyLibrary* library;
    const char* name;
    void** slot;
};

// Writes the whole line with one write call, past the stdio buffers, which abort() need not flush.
[[noreturn]] void failLoading(const std::string& what) {
    const char* detail = ::dlerror();
    const std::string line =
        "Vandrel: не удалось загрузить " + what + (detail ? std::string(": ") + detail : std::string()) + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    std::abort();
}

// The .def list is read three times under different macros: here for one record per library, next
// for one slot per name, last for the table that ties each name to both.
#define LAZY_LIBRARY(id, soname) LazyLibrary id##Library{soname, {}, nullptr};
#define LAZY_SYMBOL(id, name)
#include "app/LazyLibraries.def"
#undef LAZY_LIBRARY
#undef LAZY_SYMBOL

}  // namespace
}  // namespace vandrel::app

// The slots the entry points jump through: empty until the first call resolves them.
extern "C" {
#define LAZY_LIBRARY(id, soname)
// C linkage keeps the name unmangled so that assembly can refer to it; hidden visibility keeps it
// inside the program's own image.
#define LAZY_SYMBOL(id, name) __attribute__((visibility("hidden"))) void* vandrel_lazy_slot_##name = nullptr;
#include "app/LazyLibraries.def"
#undef LAZY_LIBRARY
#undef LAZY_SYMBOL
}

namespace vandrel::app {
namespace {

const LazySymbol kLazySymbols[] = {
#define LAZY_LIBRARY(id, soname)
#define LAZY_SYMBOL(id, name) {&id##Library, #name, &vandrel_lazy_slot_##name},
#include "app/LazyLibraries.def"
#undef LAZY_LIBRARY
#undef LAZY_SYMBOL
};

}  // namespace
}  // namespace vandrel::app

extern "C" __attribute__((visibility("hidden"))) void* vandrel_lazy_resolve(void** slot) noexcept {
    using namespace vandrel::app;
    // A linear search is enough: once the slot is filled, later calls no longer come here.
    for (const LazySymbol& symbol : kLazySymbols) {
        if (symbol.slot != slot) continue;
        LazyLibrary& library = *symbol.library;
        std::call_once(library.once, [&library] { library.handle = ::dlopen(library.soname, RTLD_LAZY | RTLD_LOCAL); });
        if (!library.handle) failLoading(library.soname);
        void* address = ::dlsym(library.handle, symbol.name);
        if (!address) failLoading(std::string(symbol.name) + " (" + library.soname + ")");
        // Threads that resolve the same name at once store the same address, so the slot needs no
        // lock, only an atomic store of the pointer.
        __atomic_store_n(slot, address, __ATOMIC_RELEASE);
        return address;
    }
    // No table entry has this slot. failLoading does not return, so the function needs no return
    // value here.
    failLoading("неизвестную функцию");
}
