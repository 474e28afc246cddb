#pragma once

#include <cstddef>
#include <string>

#include "sdk/core/RefCount.h"

namespace Tolbek {
namespace Core {

// A source of bytes read from front to back.
class IDataInput : public virtual IRefCountable {
public:
    // Reads up to size bytes into buffer; returns how many were read, 0 only at the end.
    // A read error throws IOException.
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
    // What the input reads from (a path, or a short label), for messages.
    virtual std::string GetName() const = 0;
};

// A sink of bytes.
class IDataOutput : public virtual IRefCountable {
public:
    // Writes all size bytes or throws IOException.
    virtual void Write(void const* data, std::size_t size) = 0;
    // Finishes the output: after it returns without throwing, everything written is stored.
    // Writing after Close throws. A second Close does nothing.
    virtual void Close() = 0;
    virtual std::string GetName() const = 0;
};

} // namespace Core
} // namespace Tolbek
