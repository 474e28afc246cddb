/*
 * Implements a named, typed tree in which a leaf keeps its value in the field for its kind and a
 * node keeps its children by value in a vector. Value assignments reset the old value with
 * ClearValue before storing the new one and its kind. Whole-property assignments build a separate
 * Property first and then Swap it in, so a copy that throws leaves the target as it was. Name
 * lookups share FindChild, a linear scan. Misuse of a property ends in ThrowNotApplicable or
 * ThrowNotFound, which attach its name, its kind and the method to the exception.
 */
#include "sdk/core/Property.h"

#include <cstring>
#include <utility>

namespace Tolbek {

char const* PropertyTypeName(PropertyTypes type)
{
    switch (type) {
    case PROPERTY_EMPTY:
        return "empty";
    case PROPERTY_STRING:
        return "string";
    case PROPERTY_INT64:
        return "int64";
    case PROPERTY_DOUBLE:
        return "double";
    case PROPERTY_BOOL:
        return "bool";
    case PROPERTY_NODE:
        return "node";
    }
    // The enum has a fixed 32-bit underlying type, so a number such as 5 can be cast to it and
    // match no case above.
    return "unknown";
}

namespace Core {

PropertyException::~PropertyException() noexcept = default;
MethodIsNotApplicable::~MethodIsNotApplicable() noexcept = default;
PropertyNotFound::~PropertyNotFound() noexcept = default;

const std::string Property::SEPARATOR = "/";

Property::Property() : m_type(PROPERTY_EMPTY), m_int64(0), m_double(0.0), m_bool(false) {}

Property::Property(std::string const& name)
    : m_name(name), m_type(PROPERTY_NODE), m_int64(0), m_double(0.0), m_bool(false)
{
}

Property::Property(std::string const& name, std::string const& value)
    : m_name(name), m_type(PROPERTY_STRING), m_string(value), m_int64(0), m_double(0.0), m_bool(false)
{
}

// Without this overload a char pointer would convert to bool rather than to std::string, and a
// text literal would make a bool leaf. Null gives the empty text.
Property::Property(std::string const& name, char const* value) : Property(name, std::string(value ? value : "")) {}

Property::Property(std::string const& name, long long value)
    : m_name(name), m_type(PROPERTY_INT64), m_int64(value), m_double(0.0), m_bool(false)
{
}

Property::Property(std::string const& name, double value)
    : m_name(name), m_type(PROPERTY_DOUBLE), m_int64(0), m_double(value), m_bool(false)
{
}

Property::Property(std::string const& name, bool value)
    : m_name(name), m_type(PROPERTY_BOOL), m_int64(0), m_double(0.0), m_bool(value)
{
}

Property::Property(Property const&) = default;

// Being noexcept lets a growing child vector move its elements instead of copying whole subtrees.
// The source keeps its kind but loses its children, and its texts are left unspecified.
Property::Property(Property&& other) noexcept
    : m_name(std::move(other.m_name)),
      m_type(other.m_type),
      m_string(std::move(other.m_string)),
      m_int64(other.m_int64),
      m_double(other.m_double),
      m_bool(other.m_bool),
      m_children(std::move(other.m_children))
{
}

Property::~Property() = default;

Property& Property::operator=(Property const& other)
{
    if (this != &other) {
        Property copy(other); // strong guarantee; also safe when other lives inside this tree
        Swap(copy);
    }
    return *this;
}

Property& Property::operator=(Property&& other) noexcept
{
    if (this != &other) {
        Property taken(std::move(other)); // other may be a descendant of this property
        // After the swap, taken owns the old value and children, the emptied other included if it
        // was among them, and frees them at the end of the block.
        Swap(taken);
    }
    return *this;
}

// Resets the value fields but not the name, kind or children. Callers set m_type themselves right
// afterwards.
void Property::ClearValue()
{
    m_string.clear();
    m_int64 = 0;
    m_double = 0.0;
    m_bool = false;
}

Property& Property::operator=(std::string const& value)
{
    if (m_type == PROPERTY_NODE)
        ThrowNotApplicable("operator=(std::string)");
    // The copy comes before ClearValue because value may be this property's own text, as in p =
    // p.GetString(). It also means that a failed allocation changes nothing.
    std::string copy(value);
    ClearValue();
    m_string.swap(copy);
    m_type = PROPERTY_STRING;
    return *this;
}

// Keeps a char pointer from selecting operator=(bool). Null is stored as the empty text.
Property& Property::operator=(char const* value)
{
    return *this = std::string(value ? value : "");
}

Property& Property::operator=(long long value)
{
    if (m_type == PROPERTY_NODE)
        ThrowNotApplicable("operator=(long long)");
    ClearValue();
    m_int64 = value;
    m_type = PROPERTY_INT64;
    return *this;
}

Property& Property::operator=(double value)
{
    if (m_type == PROPERTY_NODE)
        ThrowNotApplicable("operator=(double)");
    ClearValue();
    m_double = value;
    m_type = PROPERTY_DOUBLE;
    return *this;
}

Property& Property::operator=(bool value)
{
    if (m_type == PROPERTY_NODE)
        ThrowNotApplicable("operator=(bool)");
    ClearValue();
    m_bool = value;
    m_type = PROPERTY_BOOL;
    return *this;
}

void Property::ThrowOutOfRange()
{
    BOOST_THROW_EXCEPTION(AddStack(PropertyException()
                                   << TagDescription("Integer value does not fit a signed 64-bit property")));
}

// Called on an int64 property "port" from GetBool, this gives: GetBool is not applicable to the
// int64 property "port".
void Property::ThrowNotApplicable(char const* method) const
{
    std::string description = std::string(method) + " is not applicable to the " + PropertyTypeName(m_type) +
                              " property \"" + m_name + "\"";
    BOOST_THROW_EXCEPTION(AddStack(MethodIsNotApplicable()
                                   << TagDescription(description) << PropertyException::TagPropertyName(m_name)
                                   << PropertyException::TagPropertyType(m_type)
                                   << PropertyException::TagMethodName(method)));
}

// child is whatever was asked for: a name, "#3" for position 3, or a whole path. For a path, the
// property named is the one the search started from, not the one where a step was missing.
void Property::ThrowNotFound(char const* method, std::string const& child) const
{
    std::string description = "Property \"" + m_name + "\" has no child \"" + child + "\"";
    BOOST_THROW_EXCEPTION(AddStack(PropertyNotFound()
                                   << TagDescription(description) << PropertyException::TagPropertyName(m_name)
                                   << PropertyException::TagPropertyType(m_type)
                                   << PropertyException::TagMethodName(method)
                                   << PropertyException::TagChildName(child)));
}

// Run before children are added or replaced: an empty property becomes a node, a node passes, and
// any other leaf throws before anything has changed.
void Property::RequireNode(char const* method)
{
    if (m_type == PROPERTY_EMPTY) {
        ClearValue();
        m_type = PROPERTY_NODE;
    } else if (m_type != PROPERTY_NODE) {
        ThrowNotApplicable(method);
    }
}

std::string const& Property::GetString() const
{
    if (m_type != PROPERTY_STRING)
        ThrowNotApplicable("GetString");
    return m_string;
}

long long Property::GetInt64() const
{
    if (m_type != PROPERTY_INT64)
        ThrowNotApplicable("GetInt64");
    return m_int64;
}

double Property::GetDouble() const
{
    if (m_type == PROPERTY_DOUBLE)
        return m_double;
    // Integers beyond 2^53 in magnitude may be rounded here: 9007199254740993 reads as
    // 9007199254740992.
    if (m_type == PROPERTY_INT64)
        return static_cast<double>(m_int64);
    ThrowNotApplicable("GetDouble");
}

bool Property::GetBool() const
{
    if (m_type != PROPERTY_BOOL)
        ThrowNotApplicable("GetBool");
    return m_bool;
}

Property& Property::operator[](unsigned long index)
{
    // A leaf has no children, so even index 0 fails on it, with PropertyNotFound rather than
    // MethodIsNotApplicable.
    if (index >= m_children.size())
        ThrowNotFound("operator[](unsigned long)", "#" + std::to_string(index));
    return m_children[index];
}

Property const& Property::operator[](unsigned long index) const
{
    if (index >= m_children.size())
        ThrowNotFound("operator[](unsigned long)", "#" + std::to_string(index));
    return m_children[index];
}

// The reference points into m_children, so adding or removing children later can invalidate it.
Property& Property::operator[](std::string const& name)
{
    iterator it = FindChild(name);
    if (it == m_children.end())
        ThrowNotFound("operator[]", name);
    return *it;
}

Property const& Property::operator[](std::string const& name) const
{
    const_iterator it = FindChild(name);
    if (it == m_children.end())
        ThrowNotFound("operator[]", name);
    return *it;
}

bool Property::ChildExists(std::string const& name) const
{
    return FindChild(name) != m_children.end();
}

Property::iterator Property::FindChild(std::string const& name)
{
    for (iterator it = m_children.begin(); it != m_children.end(); ++it)
        if (it->m_name == name)
            return it;
    return m_children.end();
}

Property::const_iterator Property::FindChild(std::string const& name) const
{
    for (const_iterator it = m_children.begin(); it != m_children.end(); ++it)
        if (it->m_name == name)
            return it;
    return m_children.end();
}

Property& Property::ChildByPath(std::string const& path)
{
    // The cast to const selects the other overload; without it this method would call itself
    // forever. Casting the result back is valid because this object was reached as non-const.
    return const_cast<Property&>(static_cast<Property const&>(*this).ChildByPath(path));
}

Property const& Property::ChildByPath(std::string const& path) const
{
    Property const* current = this;
    std::size_t start = 0;
    // For "a/b" start goes 0, 2, 4 and the loop ends past the size of 3. "a/" finds the same child
    // as "a", since start then equals the size, while "a//b" looks for a child with an empty name
    // between the two. A child whose own name contains the separator cannot be reached by path.
    while (start < path.size()) {
        std::size_t end = path.find(SEPARATOR, start);
        if (end == std::string::npos)
            end = path.size();
        std::string const step = path.substr(start, end - start);
        const_iterator it = current->FindChild(step);
        if (it == current->m_children.end())
            ThrowNotFound("ChildByPath", path);
        current = &*it;
        start = end + SEPARATOR.size();
    }
    return *current;
}

Property& Property::SetChild(std::string const& name)
{
    RequireNode("SetChild");
    iterator it = FindChild(name);
    if (it == m_children.end()) {
        // The constructor that takes a name alone makes a node, which is the kind wanted here.
        m_children.emplace_back(name);
        return m_children.back();
    }
    // A leaf holds no children, so resetting the value and kind is enough to make it an empty
    // node. It keeps its name and position.
    if (it->m_type != PROPERTY_NODE) {
        it->ClearValue();
        it->m_type = PROPERTY_NODE;
    }
    return *it;
}

// The copy is complete before m_children changes, so child may be this property itself or part of
// its tree.
Property& Property::Add(Property const& child)
{
    return Add(Property(child));
}

Property& Property::Add(Property&& child)
{
    RequireNode("Add");
    m_children.push_back(std::move(child));
    return m_children.back();
}

// The replaced child keeps its position, and later children of the same name stay. Assignment
// copies child before it drops the old content, so child may lie inside the subtree being
// replaced.
Property& Property::Replace(Property const& child)
{
    RequireNode("Replace");
    iterator it = FindChild(child.m_name);
    if (it == m_children.end())
        return Add(child);
    *it = child;
    return *it;
}

bool Property::RemoveChild(std::string const& name)
{
    iterator it = FindChild(name);
    if (it == m_children.end())
        return false;
    m_children.erase(it);
    return true;
}

std::size_t Property::RemoveChildren(std::string const& name)
{
    std::size_t const before = m_children.size();
    Children kept;
    // Reserving first means the push_back calls below never reallocate, so nothing can throw once
    // children have started to move out. Removing "a" from a, b, a keeps b and returns 3 - 1 = 2.
    kept.reserve(before);
    for (Property& child : m_children)
        if (child.m_name != name)
            kept.push_back(std::move(child));
    m_children.swap(kept);
    return before - m_children.size();
}

// position must refer to an existing child, not end(). The result is the child after it, from
// which a loop can go on.
Property::iterator Property::Erase(iterator position)
{
    return m_children.erase(position);
}

// The kind does not change: a node stays a node, now without children.
void Property::Clear()
{
    m_children.clear();
}

void Property::CopyDataFrom(Property const& other)
{
    if (this == &other)
        return;
    // The full copy lets other be a descendant of this property. The name is put back before the
    // swap, so the step that changes this property cannot throw.
    Property copy(other);
    copy.m_name = m_name;
    Swap(copy);
}

// Assignment and CopyDataFrom work through this method, so a new field has to be added here too or
// they would lose it. It exchanges the contents without copying subtrees.
void Property::Swap(Property& other) noexcept
{
    using std::swap;
    swap(m_name, other.m_name);
    swap(m_type, other.m_type);
    swap(m_string, other.m_string);
    swap(m_int64, other.m_int64);
    swap(m_double, other.m_double);
    swap(m_bool, other.m_bool);
    swap(m_children, other.m_children);
}

bool Property::operator==(Property const& other) const
{
    if (m_name != other.m_name || m_type != other.m_type)
        return false;
    // Only the field that belongs to the kind is compared; the others carry no meaning for it.
    switch (m_type) {
    case PROPERTY_STRING:
        return m_string == other.m_string;
    case PROPERTY_INT64:
        return m_int64 == other.m_int64;
    case PROPERTY_DOUBLE:
        // Bit for bit, so that NaN equals itself and 0.0 differs from -0.0.
        return std::memcmp(&m_double, &other.m_double, sizeof m_double) == 0;
    case PROPERTY_BOOL:
        return m_bool == other.m_bool;
    case PROPERTY_NODE:
        // The vectors compare their sizes and then their elements in order, which calls this
        // operator again for each pair of children until one differs.
        return m_children == other.m_children;
    case PROPERTY_EMPTY:
        return true;
    }
    return false;
}

} // namespace Core
} // namespace Tolbek
