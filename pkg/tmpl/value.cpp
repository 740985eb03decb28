#include "pkg/tmpl/value.hpp"
