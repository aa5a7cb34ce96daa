// Reading an enumeration field of a decoded request as the number it holds.
#pragma once

#include <cstring>
#include <type_traits>

// The field's stored value, whether or not it names an enumerator: a request
// may carry any number there, and loading such a value as the enumeration
// itself is undefined.
template <typename Enum> std::underlying_type_t<Enum> enum_value(const Enum &field)
{
    std::underlying_type_t<Enum> value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}
