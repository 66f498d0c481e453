// The local time zone, named once for the whole run.
//
// While TZ is unset, the C library looks at /etc/localtime again (one stat) on every
// local-time conversion, and libzip converts each entry's date whenever it reads a package's
// directory or an entry's header: four stats for every printer file of a package, about a
// fifth of unpacking 200 small files. Naming the same default zone in TZ makes the library
// read it once.
#pragma once

namespace sendora {

// Sets TZ to the system's default zone (":/etc/localtime") when it is unset; a TZ the caller
// set, empty included, is kept. Call before any thread exists (the environment is not
// thread-safe).
void PinLocalTimeZone();

}  // namespace sendora
