#include "tolvane/errors.hpp"

// The error classes are header-only; this unit anchors their vtables in the
// shared library so that every module sees one type_info per class.
namespace tolvane::errors {}
