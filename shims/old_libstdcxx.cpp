// Linked into the plug-in when it is built with the old string ABI, for
// controllers whose libstdc++ comes from GCC 4.8 or so (GLIBCXX_3.4.19).
// GCC 5 added the constructors of the standard exceptions from a C string
// (GLIBCXX_3.4.21); the plug-in reaches two of them, in its value-query
// refusals and in Boost.DateTime's local-clock error. These make the same
// exception from a std::string, which every libstdc++ takes, and stay local
// to the plug-in (cmake/plugin_exports.map).

#include <stdexcept>
#include <string>

#if !defined(__GLIBCXX__) || _GLIBCXX_USE_CXX11_ABI
#error "old_libstdcxx.cpp is for libstdc++ with the old string ABI only"
#endif

std::runtime_error::runtime_error(const char* what) : runtime_error(std::string(what)) {}

std::out_of_range::out_of_range(const char* what) : out_of_range(std::string(what)) {}
