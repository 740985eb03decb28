#pragma once

namespace tmpl {

// The dynamic value type of templates and the request context (being written).
class Value;

}  // namespace tmpl
