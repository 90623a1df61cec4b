// The name rules of a game whose folders lie on file systems with different rules: each
// name is matched by the rule of the folder it lies in.
#include <gtest/gtest.h>

#include "zarquin/name_rules.h"

namespace {

using zarquin::NameCase;
using zarquin::NameRules;

// A case-sensitive game folder with a case-insensitive disk mounted on Data, and a
// case-sensitive one mounted again on Data\Sub.
NameRules MixedRules() {
  NameRules rules(NameCase::kExact);
  rules.SetFolder(u"Data", NameCase::kIgnore);
  rules.SetFolder(u"Data\\Sub", NameCase::kExact);
  return rules;
}

TEST(NameRules, EachNameFollowsTheRuleOfItsFolder) {
  const NameRules rules = MixedRules();
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool same;
  } cases[] = {
      {u"Data\\readme.txt", u"Data\\README.TXT", true},   // inside Data
      {u"Data\\Maps\\x.bin", u"Data\\MAPS\\X.BIN", true},  // below it, not set again
      {u"Data/x.bin", u"Data\\X.BIN", true},               // either separator
      {u"a.txt", u"A.txt", false},                         // the game folder's own names
      {u"data\\x.bin", u"Data\\x.bin", false},             // "data" is another folder there
      {u"Data\\sub\\a.bin", u"Data\\SUB\\a.bin", true},    // Sub's own name lies in Data
      {u"Data\\Sub\\a.bin", u"Data\\Sub\\A.bin", false},   // names inside Sub are exact
      {u"DATA\\Sub\\a.bin", u"Data\\Sub\\a.bin", false},   // DATA is not the mount
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.same));
    EXPECT_EQ(rules.Key(c.a) == rules.Key(c.b), c.same);
  }
  EXPECT_EQ(rules.RuleIn(u""), NameCase::kExact);
  EXPECT_EQ(rules.RuleIn(u"Data"), NameCase::kIgnore);
  EXPECT_EQ(rules.RuleIn(u"data\\maps"), NameCase::kExact);
  EXPECT_EQ(rules.RuleIn(u"Data\\maps"), NameCase::kIgnore);
  EXPECT_EQ(rules.RuleIn(u"Data\\SUB"), NameCase::kExact);
  EXPECT_TRUE(rules.AnyIgnoresCase());
}

TEST(NameRules, OneRuleForAllKeysAsTheNameRuleDoes) {
  for (NameCase rule : {NameCase::kExact, NameCase::kIgnore}) {
    NameRules rules(rule);
    rules.SetFolder(u"Data", rule);  // the rule it inherits: nothing to set
    EXPECT_TRUE(rules.Uniform());
    EXPECT_EQ(rules.AnyIgnoresCase(), rule == NameCase::kIgnore);
    for (const char16_t* path : {u"a.txt", u"Data/Sub\\X.bin", u"存档\\Ș.bin"})
      EXPECT_EQ(rules.Key(path), zarquin::NameKey(path, rule));
  }
}

}  // namespace
