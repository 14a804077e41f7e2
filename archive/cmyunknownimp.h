#pragma once

#include "sevenzipabi.h"

#include <atomic>
#include <utility>

namespace kavro::sevenzip {

// Reference counting for the objects the library holds. The count starts at
// 0; the library may add and drop references from its worker threads, so it
// is atomic. Derived classes are final and deleted as themselves, because
// the library's interfaces carry no virtual destructor.
template <class Derived, class... Interfaces> class CMyUnknownImp : public Interfaces... {
public:
    ULONG AddRef() override { return ++m_refCount; }

    ULONG Release() override
    {
        const ULONG remaining = --m_refCount;
        if (remaining == 0)
            delete static_cast<Derived *>(this);
        return remaining;
    }

protected:
    CMyUnknownImp() = default;
    ~CMyUnknownImp() = default;

    // Hands out the interface at `pointer` with a new reference.
    template <class Interface> HRESULT answer(Interface *pointer, void **out)
    {
        *out = pointer;
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refCount { 0 };
};

// Holds one reference to a library object (ours or the library's).
template <class T> class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T *object)
        : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    ComPtr(const ComPtr &other)
        : ComPtr(other.m_object)
    {
    }
    ComPtr(ComPtr &&other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    ~ComPtr() { reset(); }

    ComPtr &operator=(ComPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    void reset()
    {
        if (T *object = std::exchange(m_object, nullptr))
            object->Release();
    }

    // For out-parameters that already carry a reference.
    T **receive()
    {
        reset();
        return &m_object;
    }
    void **receiveVoid() { return reinterpret_cast<void **>(receive()); }

    // A new reference for an out-parameter of the library.
    T *detachCopy() const
    {
        if (m_object)
            m_object->AddRef();
        return m_object;
    }

    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object = nullptr;
};

} // namespace kavro::sevenzip
