#pragma once
// A contract's closed set of choices paired with the words that spell them, read both ways.
// Each choice type gives its words once, as its own kWords table:
//   template <> inline constexpr WordTable<Operation, 2> kWords<Operation>{{...}};
// and WordOf / ChoiceOf<Operation> read that table; no contract writes its own readers.
// A table lists every choice of its type, in declaration order: a choice without a word would
// go out as an empty word, so WordOf and ChoiceOf refuse to compile over a table that lacks one.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quillon {

template <typename Choice, std::size_t N>
using WordTable = std::array<std::pair<Choice, std::string_view>, N>;

// Empty for a type that names no words; WordOf and ChoiceOf refuse to compile for it.
template <typename Choice>
inline constexpr WordTable<Choice, 0> kWords{};

namespace word_table_detail {

// Whether `value` is a declared enumerator of its type: the compiler spells a declared one by
// its name in the function's signature, "[... value = quillon::Operation::kConvert]", and any
// other value as a cast, "(quillon::Operation)2". GCC and Clang both do.
template <auto value>
constexpr bool IsDeclared() {
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::size_t at = signature.rfind("= ");
  return at != std::string_view::npos && signature[at + 2] != '(';
}

}  // namespace word_table_detail

// Every choice of the type has its word: the table holds the choices 0, 1, ... in order, and no
// choice is declared after its last.
template <typename Choice>
constexpr bool WordsForEveryChoice() {
  for (std::size_t i = 0; i < kWords<Choice>.size(); ++i) {
    if (kWords<Choice>[i].first != static_cast<Choice>(i)) return false;
  }
  return !word_table_detail::IsDeclared<static_cast<Choice>(kWords<Choice>.size())>();
}

template <typename Choice>
constexpr std::string_view WordOf(Choice choice) {
  static_assert(!kWords<Choice>.empty(), "a choice type needs its own kWords table");
  static_assert(WordsForEveryChoice<Choice>(), "kWords needs a word for each choice, in declaration order");
  for (const auto& [known, word] : kWords<Choice>) {
    if (known == choice) return word;
  }
  return {};
}

// Exact: a word in other letter case names nothing.
template <typename Choice>
constexpr std::optional<Choice> ChoiceOf(std::string_view word) {
  static_assert(!kWords<Choice>.empty(), "a choice type needs its own kWords table");
  static_assert(WordsForEveryChoice<Choice>(), "kWords needs a word for each choice, in declaration order");
  for (const auto& [choice, known] : kWords<Choice>) {
    if (known == word) return choice;
  }
  return std::nullopt;
}

}  // namespace quillon
