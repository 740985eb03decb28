#pragma once

// Go's strconv formatting of float64: the shortest digits that read back, fixed precisions
// with the exact digits, and the %b and %x forms from the bits.

#include <string>

namespace tmpl {

// Go's %v of a float64: the shortest form that reads back, %e style for large and small.
void AppendFloat(std::string& out, double f);
// The same for the usual float, one whose shortest form has at most 15 digits and no
// exponent (1.5, 0.25, 1999.99): writes it and returns true; false, writing nothing, for
// the rest. Such text holds only digits, '.' and '-'.
bool AppendPlainFloat(std::string& out, double f);
// The sign (always, '+' or '-') and the digits of f for one of Go's float verbs (b, e, E,
// f, F, g, G, x, X) with precision prec (< 0: the verb's default), as strconv.AppendFloat
// writes them after fmt's sign slot.
void AppendSignedFloat(std::string& out, double f, char verb, int prec);

}  // namespace tmpl
