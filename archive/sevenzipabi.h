/*
 * Supplies what the archive code needs to talk to the 7-Zip library across a plain C++ boundary:
 * fixed-width aliases, HRESULT codes, the GUIDs of the interfaces and the 7z handler, the
 * PROPVARIANT record with its property ids and flag bits, the interface structs in slot order, and
 * the signatures of the exports. q7zip.cpp resolves the exports by name, calls CreateObject with
 * CLSID_Format7z and an interface id, and from then on calls through these structs' vtables. Each
 * struct is therefore a promise about layout, which the static_asserts check in part. The callback
 * classes passed to the library implement the same structs, so the library can call back into this
 * code.
 */
#pragma once

// The binary interface of the 7-Zip archive library, declared by hand from
// what the library was measured to expect (7-Zip 26.02 for Linux):
//  - every interface starts with QueryInterface/AddRef/Release and has NO
//    virtual destructor, so its own methods start at slot 3;
//  - HRESULT and the 32-bit counts are fixed-width (long is 64-bit here);
//  - wide strings hold UTF-16 code units, one per wchar_t, whatever the
//    width of wchar_t.
// Nothing of this header leaves the archive library's sources.

#include <cstdint>
#include <cstring>

namespace kavro::sevenzip {

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using UInt32 = std::uint32_t;
using Int32 = std::int32_t;
using UInt64 = std::uint64_t;
using Int64 = std::int64_t;
using PROPID = std::uint32_t;
using VARTYPE = std::uint16_t;
using BSTR = wchar_t *;

// S_FALSE has no error bit set, so a test for a negative result would take it as success; the
// calling code compares against S_OK instead.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The error codes have the high bit set. They are written in unsigned form and cast, so the signed
// 32-bit HRESULT keeps the same bit pattern.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
// These two carry the 0x8007 prefix that hresultFromSystemError builds, so extraction would decode
// them as system codes 14 and 87.
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);

// A system error code in the HRESULT form the library passes through.
inline HRESULT hresultFromSystemError(int code)
{
    // Zero maps to E_FAIL, because 0x80070000 would decode back to code 0, which is not an error.
    // Example: code 13 gives 0x8007000D. Only the low 16 bits survive, so a code above 0xFFFF
    // loses its high bits.
    if (code == 0)
        return E_FAIL;
    return static_cast<HRESULT>(0x80070000u | (static_cast<std::uint32_t>(code) & 0xFFFFu));
}

// The field sizes 4 + 2 + 2 + 8 leave no padding. The static_assert confirms this, and operator==
// relies on it because it compares raw bytes.
struct GUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");

inline bool operator==(const GUID &a, const GUID &b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// {23170F69-40C1-278A-0000-00gg00ss0000}
constexpr GUID archiveInterfaceId(std::uint8_t group, std::uint8_t sub)
{
    // group lands in data4[3] and sub in data4[5]; for example, archiveInterfaceId(0x06, 0x60)
    // yields the IInArchive id that is passed to CreateObject.
    return GUID { 0x23170F69, 0x40C1, 0x278A, { 0x00, 0x00, 0x00, group, 0x00, sub, 0x00, 0x00 } };
}

constexpr GUID IID_IUnknown
    = { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };
constexpr GUID IID_IProgress = archiveInterfaceId(0x00, 0x05);
constexpr GUID IID_ISequentialInStream = archiveInterfaceId(0x03, 0x01);
constexpr GUID IID_ISequentialOutStream = archiveInterfaceId(0x03, 0x02);
constexpr GUID IID_IInStream = archiveInterfaceId(0x03, 0x03);
constexpr GUID IID_IOutStream = archiveInterfaceId(0x03, 0x04);
constexpr GUID IID_IStreamGetSize = archiveInterfaceId(0x03, 0x06);
constexpr GUID IID_IStreamGetProps = archiveInterfaceId(0x03, 0x08);
constexpr GUID IID_IStreamGetProps2 = archiveInterfaceId(0x03, 0x09);
constexpr GUID IID_ICryptoGetTextPassword = archiveInterfaceId(0x05, 0x10);
constexpr GUID IID_ICryptoGetTextPassword2 = archiveInterfaceId(0x05, 0x11);
constexpr GUID IID_ISetProperties = archiveInterfaceId(0x06, 0x03);
constexpr GUID IID_IArchiveOpenCallback = archiveInterfaceId(0x06, 0x10);
constexpr GUID IID_IArchiveExtractCallback = archiveInterfaceId(0x06, 0x20);
constexpr GUID IID_IArchiveExtractCallbackMessage2 = archiveInterfaceId(0x06, 0x22);
constexpr GUID IID_IInArchive = archiveInterfaceId(0x06, 0x60);
constexpr GUID IID_IArchiveUpdateCallback = archiveInterfaceId(0x06, 0x80);
constexpr GUID IID_IArchiveUpdateCallback2 = archiveInterfaceId(0x06, 0x82);
constexpr GUID IID_IOutArchive = archiveInterfaceId(0x06, 0xA0);

// Class id of the 7z format handler.
constexpr GUID CLSID_Format7z
    = { 0x23170F69, 0x40C1, 0x278A, { 0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00 } };

// Windows FILETIME: 100 ns ticks since 1601-01-01 UTC, low word first.
struct FILETIME {
    std::uint32_t dwLowDateTime;
    std::uint32_t dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8, "FILETIME must be 8 bytes");

// Type tags, numbered as the library numbers them. q7zip.cpp accepts VT_UI4 and VT_UI8 as numbers
// and treats VT_EMPTY as no answer.
enum VarType : VARTYPE {
    VT_EMPTY = 0,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UI4 = 19,
    VT_UI8 = 21,
    VT_FILETIME = 64,
};

// A true boolean has all bits set (-1), not 1, in the boolVal field.
constexpr std::int16_t VARIANT_TRUE = -1;
constexpr std::int16_t VARIANT_FALSE = 0;

// The tag and three reserved words fill the first 8 bytes, so the union starts at offset 8. It
// holds at most 8 bytes (a 64-bit number, a pointer or a FILETIME), which gives the asserted 16.
struct PROPVARIANT {
    VARTYPE vt;
    std::uint16_t wReserved1; // the library keeps a file time's precision here
    std::uint16_t wReserved2;
    std::uint16_t wReserved3;
    union {
        std::int16_t boolVal;
        std::uint32_t ulVal;
        std::uint64_t uhVal;
        BSTR bstrVal;
        FILETIME filetime;
    };
};
static_assert(sizeof(PROPVARIANT) == 16, "PROPVARIANT must be 16 bytes");

// Item property ids.
enum PropId : PROPID {
    // These numbers have to match the library's exactly, because the handler asks for and answers
    // properties only by id.
    kpidPath = 3,
    kpidIsDir = 6,
    kpidSize = 7,
    kpidAttrib = 9,
    kpidCTime = 10,
    kpidATime = 11,
    kpidMTime = 12,
    kpidIsAnti = 21,
};

// Archive property ids (GetArchiveProperty).
enum ArchivePropId : PROPID {
    kpidOffset = 36, // where the archive starts in the file (VT_UI8)
    kpidPhySize = 44, // its length from there (VT_UI8)
    kpidErrorFlags = 71, // what Open found wrong (VT_UI4, kpv_ErrorFlags_*)
    kpidWarningFlags = 72, // what it found doubtful (VT_UI4)
};

// Bits of the error and warning flags.
enum ArchiveErrorFlag : UInt32 {
    // One bit per fault, so archiveFaults can OR the error and warning words together and remove
    // the bits one by one.
    kpv_ErrorFlags_IsNotArc = 1u << 0,
    kpv_ErrorFlags_HeadersError = 1u << 1,
    kpv_ErrorFlags_EncryptedHeadersError = 1u << 2,
    kpv_ErrorFlags_UnavailableStart = 1u << 3,
    kpv_ErrorFlags_UnconfirmedStart = 1u << 4,
    kpv_ErrorFlags_UnexpectedEnd = 1u << 5,
    kpv_ErrorFlags_DataAfterEnd = 1u << 6,
    kpv_ErrorFlags_UnsupportedMethod = 1u << 7,
    kpv_ErrorFlags_UnsupportedFeature = 1u << 8,
    kpv_ErrorFlags_DataError = 1u << 9,
    kpv_ErrorFlags_CrcError = 1u << 10,
};

// Modes of GetStream / PrepareOperation.
enum AskMode : Int32 { kExtract = 0, kTest = 1, kSkip = 2 };

// Record of IStreamGetProps2::GetProps2.
struct StreamFileInfo {
    // Four 64-bit fields (32 bytes), two 32-bit fields (8) and three FILETIMEs (24) add up to the
    // asserted 64 bytes, with no padding.
    UInt64 size;
    UInt64 volumeId;
    UInt64 fileIdLow;
    UInt64 fileIdHigh;
    UInt32 numLinks;
    UInt32 attrib;
    FILETIME cTime;
    FILETIME aTime;
    FILETIME mTime;
};
static_assert(sizeof(StreamFileInfo) == 64, "the library reads a 64-byte record");

// ---- interfaces (slot order matters; no virtual destructors) --------------

struct IUnknown {
    // Slots 0 to 2 of every interface. Derived structs only append to them, so the first method of
    // each derived struct is slot 3.
    virtual HRESULT QueryInterface(const GUID &iid, void **out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IProgress : IUnknown {
    virtual HRESULT SetTotal(UInt64 total) = 0;
    virtual HRESULT SetCompleted(const UInt64 *completeValue) = 0;
};

struct ISequentialInStream : IUnknown {
    virtual HRESULT Read(void *data, UInt32 size, UInt32 *processedSize) = 0;
};

struct ISequentialOutStream : IUnknown {
    virtual HRESULT Write(const void *data, UInt32 size, UInt32 *processedSize) = 0;
};

// Seek comes after the inherited Read, so Read is slot 3 and Seek is slot 4.
struct IInStream : ISequentialInStream {
    virtual HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64 *newPosition) = 0;
};

struct IOutStream : ISequentialOutStream {
    virtual HRESULT Seek(Int64 offset, UInt32 seekOrigin, UInt64 *newPosition) = 0;
    virtual HRESULT SetSize(UInt64 newSize) = 0;
};

struct IStreamGetSize : IUnknown {
    virtual HRESULT GetSize(UInt64 *size) = 0;
};

struct IStreamGetProps : IUnknown {
    virtual HRESULT GetProps(UInt64 *size, FILETIME *cTime, FILETIME *aTime, FILETIME *mTime, UInt32 *attrib)
        = 0;
};

struct IStreamGetProps2 : IUnknown {
    virtual HRESULT GetProps2(StreamFileInfo *props) = 0;
};

struct ICryptoGetTextPassword : IUnknown {
    virtual HRESULT CryptoGetTextPassword(BSTR *password) = 0;
};

struct ICryptoGetTextPassword2 : IUnknown {
    virtual HRESULT CryptoGetTextPassword2(Int32 *passwordIsDefined, BSTR *password) = 0;
};

struct IArchiveOpenCallback : IUnknown {
    virtual HRESULT SetTotal(const UInt64 *files, const UInt64 *bytes) = 0;
    virtual HRESULT SetCompleted(const UInt64 *files, const UInt64 *bytes) = 0;
};

// Derives from IProgress, so SetTotal and SetCompleted take slots 3 and 4, and GetStream,
// PrepareOperation and SetOperationResult follow at 5, 6 and 7.
struct IArchiveExtractCallback : IProgress {
    virtual HRESULT GetStream(UInt32 index, ISequentialOutStream **outStream, Int32 askExtractMode) = 0;
    virtual HRESULT PrepareOperation(Int32 askExtractMode) = 0;
    virtual HRESULT SetOperationResult(Int32 opRes) = 0;
};

struct IArchiveExtractCallbackMessage2 : IUnknown {
    virtual HRESULT ReportExtractResult(UInt32 indexType, UInt32 index, Int32 opRes) = 0;
};

struct IArchiveUpdateCallback : IProgress {
    virtual HRESULT GetUpdateItemInfo(UInt32 index, Int32 *newData, Int32 *newProps, UInt32 *indexInArchive)
        = 0;
    virtual HRESULT GetProperty(UInt32 index, PROPID propID, PROPVARIANT *value) = 0;
    virtual HRESULT GetStream(UInt32 index, ISequentialInStream **inStream) = 0;
    virtual HRESULT SetOperationResult(Int32 operationResult) = 0;
};

struct IArchiveUpdateCallback2 : IArchiveUpdateCallback {
    virtual HRESULT GetVolumeSize(UInt32 index, UInt64 *size) = 0;
    virtual HRESULT GetVolumeStream(UInt32 index, ISequentialOutStream **volumeStream) = 0;
};

// The slots are Open 3, Close 4, GetNumberOfItems 5, GetProperty 6, Extract 7 and
// GetArchiveProperty 8. Moving or inserting a method shifts every later slot, and each call after
// it lands on the wrong entry.
struct IInArchive : IUnknown {
    virtual HRESULT Open(
        IInStream *stream, const UInt64 *maxCheckStartPosition, IArchiveOpenCallback *callback)
        = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT GetNumberOfItems(UInt32 *numItems) = 0;
    virtual HRESULT GetProperty(UInt32 index, PROPID propID, PROPVARIANT *value) = 0;
    virtual HRESULT Extract(
        const UInt32 *indices, UInt32 numItems, Int32 testMode, IArchiveExtractCallback *callback)
        = 0;
    virtual HRESULT GetArchiveProperty(PROPID propID, PROPVARIANT *value) = 0;
    virtual HRESULT GetNumberOfProperties(UInt32 *numProps) = 0;
    virtual HRESULT GetPropertyInfo(UInt32 index, BSTR *name, PROPID *propID, VARTYPE *varType) = 0;
    virtual HRESULT GetNumberOfArchiveProperties(UInt32 *numProps) = 0;
    virtual HRESULT GetArchivePropertyInfo(UInt32 index, BSTR *name, PROPID *propID, VARTYPE *varType) = 0;
};

// UpdateItems is slot 3, and it is the method compress() calls to write the whole archive.
struct IOutArchive : IUnknown {
    virtual HRESULT UpdateItems(
        ISequentialOutStream *outStream, UInt32 numItems, IArchiveUpdateCallback *updateCallback)
        = 0;
    virtual HRESULT GetFileTimeType(UInt32 *type) = 0;
};

struct ISetProperties : IUnknown {
    virtual HRESULT SetProperties(const wchar_t *const *names, const PROPVARIANT *values, UInt32 numProps)
        = 0;
};

// Exports of the library.
using CreateObjectFunc = HRESULT (*)(const GUID *clsid, const GUID *iid, void **outObject);
using GetModulePropFunc = HRESULT (*)(PROPID propID, PROPVARIANT *value);
using SysAllocStringFunc = BSTR (*)(const wchar_t *text);
using SysFreeStringFunc = void (*)(BSTR text);
using VariantClearFunc = HRESULT (*)(PROPVARIANT *value);

} // namespace kavro::sevenzip
