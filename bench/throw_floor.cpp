// The floor of refusing a name, in a shared object of its own: the plug-in
// throws its refusal from a shared object, whose unwinding costs more than a
// throw within the program, so the floor is thrown from one too. It reads the
// clock for the age of the data and throws std::out_of_range with a literal
// message.
#include <stdexcept>

#include <benchmark/benchmark.h>
#include <boost/date_time/posix_time/posix_time_types.hpp>

extern "C" float p7_refuse_name()
{
    auto now = boost::posix_time::second_clock::local_time();
    benchmark::DoNotOptimize(now);
    throw std::out_of_range("不支持变量");
}
