// The pair of characters that encloses a download counter on a file line.
#ifndef TALY_UTIL_BRACKET_PAIR_H_
#define TALY_UTIL_BRACKET_PAIR_H_

namespace taly {

// The open and close characters of the counter style in force.
struct BracketPair {
  char open = '(';
  char close = ')';
};

}  // namespace taly

#endif  // TALY_UTIL_BRACKET_PAIR_H_
