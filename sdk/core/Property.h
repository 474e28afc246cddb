#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "sdk/core/Exception.h"

namespace Tolbek {

// The kind of a property. Only the node kind holds children; the empty kind holds nothing.
enum PropertyTypes : std::int32_t {
    PROPERTY_EMPTY = 0,
    PROPERTY_STRING = 1,
    PROPERTY_INT64 = 2,
    PROPERTY_DOUBLE = 3,
    PROPERTY_BOOL = 4,
    PROPERTY_NODE = 6,
};

// "empty", "string", "int64", "double", "bool", "node" (or "unknown").
char const* PropertyTypeName(PropertyTypes type);

namespace Core {

// A failed property operation. Carries TagDescription and the records below.
class PropertyException : public virtual CoreException {
public:
    typedef boost::error_info<struct TagPropertyNameTag, std::string> TagPropertyName;
    typedef boost::error_info<struct TagPropertyTypeTag, PropertyTypes> TagPropertyType;
    typedef boost::error_info<struct TagMethodNameTag, std::string> TagMethodName;
    // The child name or path that was asked for.
    typedef boost::error_info<struct TagChildNameTag, std::string> TagChildName;

    ~PropertyException() noexcept override;
};

// An operation applied to a property of the wrong kind (a typed getter on another kind, a child
// operation on a leaf, a value assigned to a node). Nothing was changed.
class MethodIsNotApplicable : public PropertyException {
public:
    ~MethodIsNotApplicable() noexcept override;
};

// A child (or a path) that does not exist was asked for.
class PropertyNotFound : public PropertyException {
public:
    ~PropertyNotFound() noexcept override;
};

// A named, typed tree. A property has a name, a kind and, as a leaf, a value (text, signed
// 64-bit integer, double or bool); a node holds an ordered list of children, owned by value.
// Names of children need not be unique: name lookups find the first child of that name.
// Copying a property copies its whole subtree.
class Property {
public:
    typedef std::vector<Property> Children;
    typedef Children::iterator iterator;
    typedef Children::const_iterator const_iterator;

    // Joins child names in a path for ChildByPath: "/".
    static const std::string SEPARATOR;

    // An unnamed property of the empty kind.
    Property();
    // A node without children.
    explicit Property(std::string const& name);
    // Leaves.
    Property(std::string const& name, std::string const& value);
    Property(std::string const& name, char const* value);
    Property(std::string const& name, long long value);
    Property(std::string const& name, double value);
    Property(std::string const& name, bool value);
    // Any other integer type is stored as int64 (an unsigned value above the int64 range throws
    // PropertyException).
    template <class T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value, int>::type = 0>
    Property(std::string const& name, T value) : Property(name, ToInt64(value))
    {
    }

    Property(Property const&);
    Property(Property&&) noexcept;
    virtual ~Property();

    Property& operator=(Property const&);
    Property& operator=(Property&&) noexcept;

    // Value assignment: a leaf (or an empty property) takes the value and its kind; on a node it
    // throws MethodIsNotApplicable and changes nothing. The name is kept.
    Property& operator=(std::string const& value);
    Property& operator=(char const* value);
    Property& operator=(long long value);
    Property& operator=(double value);
    Property& operator=(bool value);
    template <class T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value, int>::type = 0>
    Property& operator=(T value)
    {
        return *this = ToInt64(value);
    }

    // Name and kind.
    std::string const& GetName() const { return m_name; }
    void SetName(std::string const& name) { m_name = name; }
    PropertyTypes GetType() const { return m_type; }
    bool IsNode() const { return m_type == PROPERTY_NODE; }

    // Empty: of the empty kind, or an unnamed node without children. Every other property,
    // any leaf of a non-empty kind included, is not empty.
    bool IsEmpty() const { return m_type == PROPERTY_EMPTY || (m_type == PROPERTY_NODE && m_name.empty() && m_children.empty()); }

    // Typed getters. The wrong kind throws MethodIsNotApplicable; GetDouble also reads an int64
    // leaf.
    std::string const& GetString() const;
    long long GetInt64() const;
    double GetDouble() const;
    bool GetBool() const;

    // Children, in order. On a leaf, Count() is 0 and the iterators are an empty range.
    std::size_t Count() const { return m_children.size(); }
    iterator begin() { return m_children.begin(); }
    iterator end() { return m_children.end(); }
    const_iterator begin() const { return m_children.begin(); }
    const_iterator end() const { return m_children.end(); }
    Children const& GetChildren() const { return m_children; }

    // The child at a position; a position not below Count() throws PropertyNotFound.
    Property& operator[](unsigned long index);
    Property const& operator[](unsigned long index) const;

    // The first child of that name; none throws PropertyNotFound (test with ChildExists first).
    // Neither form ever adds a child.
    Property& operator[](std::string const& name);
    Property const& operator[](std::string const& name) const;

    bool ChildExists(std::string const& name) const;
    // The first child of that name, or end().
    iterator FindChild(std::string const& name);
    const_iterator FindChild(std::string const& name) const;

    // The descendant at a path of child names joined by SEPARATOR ("a/b/c"); a missing step
    // throws PropertyNotFound. The empty path is this property.
    Property& ChildByPath(std::string const& path);
    Property const& ChildByPath(std::string const& path) const;

    // Makes sure a node child of that name exists and returns it: an existing node child is
    // returned as it is, an existing leaf child becomes an empty node, else a new node is
    // appended. Throws MethodIsNotApplicable on a leaf.
    Property& SetChild(std::string const& name);

    // Appends a copy of child as the last child and returns it (duplicate names are kept).
    // Throws MethodIsNotApplicable on a leaf. An empty property becomes a node first.
    Property& Add(Property const& child);
    Property& Add(Property&& child);

    // Replaces the first child of child's name by child, or appends it; returns it.
    Property& Replace(Property const& child);

    // Removes the first child of that name; false when there is none.
    bool RemoveChild(std::string const& name);
    // Removes every child of that name; returns how many.
    std::size_t RemoveChildren(std::string const& name);
    iterator Erase(iterator position);
    // Removes every child (a leaf stays as it is).
    void Clear();

    // Takes other's kind, value and children; keeps this property's own name.
    void CopyDataFrom(Property const& other);

    void Swap(Property& other) noexcept;

    // Deep comparison of name, kind, value and children in order; doubles compare bit for bit
    // (a NaN equals itself, 0.0 differs from -0.0).
    bool operator==(Property const& other) const;
    bool operator!=(Property const& other) const { return !(*this == other); }

    // Templates of the program (defined with the program's own property helpers):
    // SetChildT sets the named child to value (assigning an existing child, appending a new
    // one otherwise) and returns it; CreateChildT always appends a new leaf and returns it;
    // SetChild with a text is SetChildT<std::string>.
    template <class T> Property& SetChildT(std::string const& name, T const& value);
    template <class T> Property& CreateChildT(std::string const& name, T const& value);
    inline Property& SetChild(std::string const& name, char const* value);

private:
    template <class T> static long long ToInt64(T value)
    {
        if (std::is_unsigned<T>::value && static_cast<unsigned long long>(value) > 9223372036854775807ULL)
            ThrowOutOfRange();
        return static_cast<long long>(value);
    }
    [[noreturn]] static void ThrowOutOfRange();
    [[noreturn]] void ThrowNotApplicable(char const* method) const;
    [[noreturn]] void ThrowNotFound(char const* method, std::string const& child) const;
    void RequireNode(char const* method);
    void ClearValue();

    std::string m_name;
    PropertyTypes m_type;
    std::string m_string;
    long long m_int64;
    double m_double;
    bool m_bool;
    Children m_children;
};

inline void swap(Property& a, Property& b) noexcept { a.Swap(b); }

} // namespace Core
} // namespace Tolbek
