#pragma once

#include <string>
#include <typeinfo>

namespace core {

// The demangled class name without namespaces ("core::TList" gives "TList";
// template arguments are kept as they are).
std::string UnqualifiedTypeName(const std::type_info& Type);

}  // namespace core
