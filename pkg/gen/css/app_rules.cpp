#include "pkg/gen/css/css.hpp"

namespace gen::css {

cssRuleList appRuleList;

}  // namespace gen::css
