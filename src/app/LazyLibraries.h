#pragma once
// Libraries the `vandrel` program loads at their first use instead of at its start.
//
// Most launches are command-line modes that never reach the network, the keychain, an
// update package or a device superblock, yet the dynamic loader used to map libcurl,
// libsecret with GLib/GIO, libarchive and libblkid with some forty libraries behind them
// and relocate every one before main(): most of a short mode's time as a process.
//
// LazyLibraries.S defines, in the program only, every function of LazyLibraries.def under
// its own name; the program is linked with --as-needed, so these definitions take the
// place of the libraries and the libraries leave its start. The first call of such a
// function loads its library (dlopen, once per library, thread-safe) and looks the real
// function up; that call and every later one jump straight to it with the caller's
// arguments untouched (variadic ones included). A library or a name that cannot be found
// ends the process with a message on stderr and abort(), as a missing library would have
// ended it at start. Test programs link the libraries directly and do not use this.
//
// The resolver the entry points call: the real address for the slot of one name (stored in
// the slot for every later call).
extern "C" void* vandrel_lazy_resolve(void** slot) noexcept;
