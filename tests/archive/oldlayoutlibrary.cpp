// A stand-in archive library that exports every function the loader looks
// for, but declares (through GetModuleProp) interfaces with a virtual
// destructor, the layout of old p7zip builds. The loader must refuse it
// before any of its objects is called.

#include <cstdint>
#include <cstring>

extern "C" {

struct LayoutVariant {
    std::uint16_t vt;
    std::uint16_t reserved[3];
    std::uint64_t value;
};

__attribute__((visibility("default"))) std::int32_t CreateObject(const void *, const void *, void **out)
{
    *out = nullptr;
    return static_cast<std::int32_t>(0x80004005u);
}

__attribute__((visibility("default"))) std::int32_t GetModuleProp(std::uint32_t propId, LayoutVariant *value)
{
    std::memset(value, 0, sizeof(*value));
    if (propId == 0) {
        value->vt = 19; // VT_UI4
        value->value = 1; // interfaces have a virtual destructor
    }
    return 0;
}

__attribute__((visibility("default"))) wchar_t *SysAllocString(const wchar_t *)
{
    return nullptr;
}
__attribute__((visibility("default"))) void SysFreeString(wchar_t *)
{
}
__attribute__((visibility("default"))) std::int32_t VariantClear(LayoutVariant *value)
{
    std::memset(value, 0, sizeof(*value));
    return 0;
}
}
