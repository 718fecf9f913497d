// The floor of refusing a name, in a shared object of its own: the plug-in
// throws its refusal from a shared object, whose unwinding costs more than a
// throw within the program, so the floor is thrown from one too.
// Holds: the readiness test, the age test with its local-clock read, the
// throw of std::out_of_range with a literal message.
#include <stdexcept>

#include <boost/date_time/posix_time/posix_time_types.hpp>

extern "C" float p7_refuse_name(const bool* ready, const boost::posix_time::ptime* last)
{
    if (!*ready)
        throw std::out_of_range("数据未就绪");
    const auto age = boost::posix_time::second_clock::local_time() - *last;
    if (age.total_seconds() > 60)
        throw std::out_of_range("数据已超时");
    throw std::out_of_range("不支持变量");
}
