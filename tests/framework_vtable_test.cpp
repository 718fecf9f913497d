// The virtual slot of every device and provider operation. The controller
// calls these by slot, so a moved slot is a crash on the unit; this runs
// natively and under qemu-mipsel.

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "kinds/power_7kq/device.h"

namespace {

// The virtual-table slot that an Itanium C++ ABI pointer to a virtual member
// function designates, or -1 if it is not virtual. The pointer is two words:
//   x86-64, x86: word 0 = 1 + byte offset of the slot, word 1 = this-adjustment
//   MIPS, ARM:   word 0 = byte offset of the slot, word 1 = 2 * adjustment + 1
template <typename Pmf>
long slotOf(Pmf pmf)
{
    static_assert(sizeof(Pmf) == 2 * sizeof(std::uintptr_t), "Itanium member pointer");
    std::uintptr_t words[2];
    std::memcpy(words, &pmf, sizeof words);
#if defined(__mips__) || defined(__arm__) || defined(__aarch64__)
    if ((words[1] & 1u) == 0)
        return -1;
    return static_cast<long>(words[0] / sizeof(void*));
#else
    if ((words[0] & 1u) == 0)
        return -1;
    return static_cast<long>((words[0] - 1) / sizeof(void*));
#endif
}

using CacheBytes = bool (VDeviceInterface::*)(const unsigned char*, int);
using CacheString = bool (VDeviceInterface::*)(const std::string&);

}  // namespace

TEST(VirtualSlots, DeviceTableMatchesTheHostContract)
{
    struct Slot {
        const char* operation;
        long actual;
        long expected;
    };
    // Slots 8 and 9 are the destructor's complete and deleting entries.
    const Slot slots[] = {
        {"Get_Value", slotOf(&Power7kq::Get_Value), 0},
        {"LoadFromCache(string)",
         slotOf(static_cast<CacheString>(&VDeviceInterface::LoadFromCache)), 1},
        {"LoadFromCache(bytes)", slotOf(static_cast<CacheBytes>(&VDeviceInterface::LoadFromCache)),
         2},
        {"DataId", slotOf(&Power7kq::DataId), 3},
        {"DeviceType", slotOf(&Power7kq::DeviceType), 4},
        {"DeviceIoControl", slotOf(&Power7kq::DeviceIoControl), 5},
        {"RoundDone", slotOf(&Power7kq::RoundDone), 6},
        {"UseControllerDb", slotOf(&Power7kq::UseControllerDb), 7},
        {"Reset", slotOf(&Power7kq::Reset), 10},
        {"InitV", slotOf(&Power7kq::InitV), 11},
        {"Init", slotOf(&Power7kq::Init), 12},
        {"InitSetting", slotOf(&Power7kq::InitSetting), 13},
        {"IsSupportDevice", slotOf(&Power7kq::IsSupportDevice), 14},
        {"GetChildVDevice", slotOf(&Power7kq::GetChildVDevice), 15},
        {"GetAllChildVDevices", slotOf(&Power7kq::GetAllChildVDevices), 16},
        {"SendSP", slotOf(&Power7kq::SendSP), 17},
        {"SendDelayData", slotOf(&Power7kq::SendDelayData), 18},
        {"SendDoData", slotOf(&Power7kq::SendDoData), 19},
        {"ReadDi", slotOf(&Power7kq::ReadDi), 20},
        {"ReadAi", slotOf(&Power7kq::ReadAi), 21},
        {"Get_SP_Value", slotOf(&Power7kq::Get_SP_Value), 22},
        {"RefreshStatus", slotOf(&Power7kq::RefreshStatus), 23},
        {"process", slotOf(&Power7kq::process), 24},
        {"IsProcessing", slotOf(&Power7kq::IsProcessing), 25},
        {"IsStalled", slotOf(&Power7kq::IsStalled), 26},
        {"SendData", slotOf(&Power7kq::SendData), 27},
        {"SendParityData", slotOf(&Power7kq::SendParityData), 28},
        {"OpenPort", slotOf(&Power7kq::OpenPort), 29},
        {"ClosePort", slotOf(&Power7kq::ClosePort), 30},
        {"RunCheckThreshold", slotOf(&Power7kq::RunCheckThreshold), 31},
    };
    for (const auto& slot : slots)
        EXPECT_EQ(slot.actual, slot.expected) << slot.operation;
}

TEST(VirtualSlots, ProviderTableHoldsDestructorThenCreate)
{
    // Slots 0 and 1 are the destructor's entries.
    EXPECT_EQ(slotOf(&Power7kqProvider::create), 2);
    EXPECT_EQ(slotOf(&QTXSPDeviceProvider::create), 2);
}

TEST(VirtualSlots, DeviceSharesOneAddressWithItsBases)
{
    Power7kq device;
    const void* address = &device;
    EXPECT_EQ(static_cast<const void*>(static_cast<QTXSPDevice*>(&device)), address);
    EXPECT_EQ(static_cast<const void*>(static_cast<QTXVDevice*>(&device)), address);
    EXPECT_EQ(static_cast<const void*>(static_cast<VDeviceInterface*>(&device)), address);
}
