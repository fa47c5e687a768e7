/*
 * Turns a memo's text into a list of literal and bracket parts, then evaluates them for one record
 * or page at a time. The constructor finds each bracket and has TParser build a tree of TNode from
 * it; Eval walks that tree, and Show picks the format the result is written in. Totals keep their
 * progress inside the tree, so repeated calls over a growing range stay cheap. Fields are stored
 * by index and the dataset is not owned, so it must outlive the expression and keep its field
 * list.
 */
#include "platform/report/TfrExpression.h"

#include "platform/base/Exception.h"
#include "platform/db/FieldFormat.h"
#include "platform/db/TClientDataSet.h"

#include <QDateTime>

#include <cmath>

struct TfrExpression::TNode {
  // The order matters: IsAggregate takes Sum and whatever follows it as a total, so a kind that is
  // not a total belongs before Sum.
  enum class TKind {
    Const, Field, Page, TotalPages, Line, Date, Time,
    Neg, Not, And, Or, Add, Sub, Mul, Div, Eq, Ne, Lt, Gt, Le, Ge,
    Iif, FormatFloat, FormatDateTime,
    Sum, Count, Avg, Min, Max
  };
  TKind Kind = TKind::Const;
  QVariant Value;
  int Field = -1;
  std::vector<std::unique_ptr<TNode>> Args;
  // A total's records last counted: a running total, or a page's total as the page fills,
  // goes on from there instead of counting again from the first record.
  struct TState {
    // The range already counted, [From, To). No real range starts at -1, so the first evaluation
    // starts afresh.
    int From = -1, To = -1;
    qint64 Rows = 0, Numbers = 0;
    double Sum = 0, Min = 0, Max = 0;
  };
  // Written while evaluating a const expression, so two threads must not evaluate the same one
  // together. Only the range tells whether it still holds: values changed inside records already
  // counted go unnoticed until the range starts anew.
  mutable TState State;

  bool IsAggregate() const { return Kind >= TKind::Sum; }
};

struct TfrExpression::TPart {
  QString Text;  // a literal
  std::unique_ptr<TNode> Node;  // a bracket; nullptr for a literal
  QString Format;  // what a number or date-time of the bracket is shown in
  bool Field = false;  // the bracket is one field alone: shown as the field shows it
};

namespace {

using TNode = TfrExpression::TNode;
using TKind = TNode::TKind;

// A fault in the expression's form, as opposed to an unknown name.
struct TSyntaxError {
  QString What;
};

bool IsNumber(const QVariant &v) {
  switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return true;
    default: return false;
  }
}

bool IsDateTime(const QVariant &v) { return v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate; }

bool IsNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('#'); }

// The `]` closing the `[` at `open`, brackets nested and quoted texts skipped (a quote left
// open counts as none, so that the bracket's parse can say so); -1 if none.
qsizetype MatchingBracket(const QString &text, qsizetype open, bool quotes = true) {
  int depth = 0;
  QChar quote;
  for (qsizetype i = open; i < text.size(); ++i) {
    const QChar c = text[i];
    if (!quote.isNull()) {
      if (c == quote) quote = QChar();
    } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      // Quotes only count inside a bracket: outside one they are the memo's own text.
      if (depth > 0 && quotes) quote = c;
    } else if (c == QLatin1Char('[')) {
      ++depth;
    } else if (c == QLatin1Char(']') && --depth == 0) {
      return i;
    }
  }
  // The second pass treats quotes as plain characters and cannot recurse again. In [A+'x] the
  // first pass takes the ] for quoted text; the second finds it at index 5, and the parser then
  // reports the missing quote.
  return quotes ? MatchingBracket(text, open, false) : -1;
}

// A recursive descent parser for the inside of one bracket. Each level calls the next tighter one:
// OR, AND, NOT, comparison, + and -, * and /, sign, primary. FAt moves only forward, and a
// malformed text throws at once, so no half-built tree gets out.
class TParser {
public:
  TParser(const QString &text, const TClientDataSet *dataSet) : FText(text), FDataSet(dataSet) {}

  // A bracket's content: a field or variable by its name, else an expression.
  std::unique_ptr<TNode> ParseBracket() {
    const QString name = FText.trimmed();
    // The whole text is tried as a name first, so a field whose name holds a blank or an operator
    // sign is found before the grammar could split it.
    if (auto node = Named(name)) return node;
    // Text made of name characters, blanks, dots and $ alone is reported as an unknown name rather
    // than as a syntax error; an empty bracket is too.
    if (IsPlainName(name)) throw Exception(QStringLiteral("未知的字段或变量\"[%1]\"").arg(name));
    auto node = ParseOr();
    Blanks();
    // Whatever the grammar did not consume is an error: in [[A] 5] the tree ends after [A] and the
    // 5 is left over.
    if (FAt < FText.size()) throw TSyntaxError{QStringLiteral("多余的\"%1\"").arg(FText.mid(FAt))};
    return node;
  }

  bool UsesPage = false, UsesAggregate = false, UsesRecord = false;

private:
  static bool IsPlainName(const QString &name) {
    if (name.isEmpty()) return true;
    for (QChar c : name)
      if (!IsNameChar(c) && c != QLatin1Char(' ') && c != QLatin1Char('.') && c != QLatin1Char('$')) return false;
    return true;
  }

  static std::unique_ptr<TNode> Make(TKind kind) {
    auto node = std::make_unique<TNode>();
    node->Kind = kind;
    return node;
  }
  static std::unique_ptr<TNode> Make(TKind kind, std::unique_ptr<TNode> a, std::unique_ptr<TNode> b = nullptr) {
    auto node = Make(kind);
    node->Args.push_back(std::move(a));
    if (b) node->Args.push_back(std::move(b));
    return node;
  }

  // The order decides who wins a shared name: PAGE# and TOTALPAGES come before the fields, LINE#,
  // DATE and TIME after them. A field called DATE therefore hides the variable, while one called
  // PAGE# cannot be reached.
  std::unique_ptr<TNode> Named(const QString &name) {
    const auto is = [&name](const char *variable) { return name.compare(QLatin1String(variable), Qt::CaseInsensitive) == 0; };
    if (is("PAGE#") || is("TOTALPAGES")) {
      UsesPage = true;
      return Make(is("PAGE#") ? TKind::Page : TKind::TotalPages);
    }
    if (const TField *field = FDataSet && FDataSet->Active() ? FDataSet->FindField(name) : nullptr) {
      // Finds the field's index by walking Fields() from -1. For the third field the loop stops
      // with 1 and the last increment makes it 2. The loop has no bound of its own and relies on
      // FindField returning one of Fields().
      auto node = Make(TKind::Field);
      while (FDataSet->Fields()[size_t(node->Field + 1)] != field) ++node->Field;
      ++node->Field;
      UsesRecord = true;
      return node;
    }
    if (is("LINE#") || is("DATE") || is("TIME")) {
      UsesRecord = true;  // not the same from one band to the next
      return Make(is("LINE#") ? TKind::Line : is("DATE") ? TKind::Date : TKind::Time);
    }
    return nullptr;
  }

  void Blanks() {
    while (FAt < FText.size() && FText[FAt].isSpace()) ++FAt;
  }
  // Matches a prefix with no regard to what follows, which suits signs; words go through Keyword,
  // which refuses OR at the start of ORDER.
  bool Take(const char *token) {
    Blanks();
    const QLatin1String t(token);
    if (!FText.mid(FAt).startsWith(t)) return false;
    FAt += t.size();
    return true;
  }
  bool Keyword(const char *word) {
    Blanks();
    const QLatin1String w(word);
    if (FText.mid(FAt, w.size()).compare(w, Qt::CaseInsensitive) != 0) return false;
    if (FAt + w.size() < FText.size() && IsNameChar(FText[FAt + w.size()])) return false;
    FAt += w.size();
    return true;
  }
  void Expect(const char *token) {
    if (!Take(token)) throw TSyntaxError{QStringLiteral("缺少\"%1\"").arg(QLatin1String(token))};
  }

  std::unique_ptr<TNode> ParseOr() {
    auto left = ParseAnd();
    while (Keyword("OR")) left = Make(TKind::Or, std::move(left), ParseAnd());
    return left;
  }
  std::unique_ptr<TNode> ParseAnd() {
    auto left = ParseNot();
    while (Keyword("AND")) left = Make(TKind::And, std::move(left), ParseNot());
    return left;
  }
  std::unique_ptr<TNode> ParseNot() {
    // NOT sits above comparison, so NOT [A]=[B] negates the whole comparison and not just [A].
    if (Keyword("NOT")) return Make(TKind::Not, ParseNot());
    return ParseCompare();
  }
  std::unique_ptr<TNode> ParseCompare() {
    auto left = ParseAdd();
    // The two-character signs must come first, or <= would be taken as < with a stray = behind it.
    // One comparison is parsed per level: a second, as in 1<2<3, is left over and rejected unless
    // parentheses are used.
    static const std::pair<const char *, TKind> ops[] = {{"<=", TKind::Le}, {">=", TKind::Ge}, {"<>", TKind::Ne},
                                                         {"!=", TKind::Ne}, {"=", TKind::Eq},  {"<", TKind::Lt},
                                                         {">", TKind::Gt}};
    for (const auto &[token, kind] : ops)
      if (Take(token)) return Make(kind, std::move(left), ParseAdd());
    return left;
  }
  std::unique_ptr<TNode> ParseAdd() {
    auto left = ParseMul();
    for (;;) {
      // Folding into left makes equal signs group from the left: 10-4-3 is (10-4)-3 = 3.
      if (Take("+")) left = Make(TKind::Add, std::move(left), ParseMul());
      else if (Take("-")) left = Make(TKind::Sub, std::move(left), ParseMul());
      else return left;
    }
  }
  std::unique_ptr<TNode> ParseMul() {
    auto left = ParseUnary();
    for (;;) {
      if (Take("*")) left = Make(TKind::Mul, std::move(left), ParseUnary());
      else if (Take("/")) left = Make(TKind::Div, std::move(left), ParseUnary());
      else return left;
    }
  }
  std::unique_ptr<TNode> ParseUnary() {
    if (Take("-")) return Make(TKind::Neg, ParseUnary());
    if (Take("+")) return ParseUnary();
    return ParsePrimary();
  }

  std::unique_ptr<TNode> ParsePrimary() {
    Blanks();
    if (FAt >= FText.size()) throw TSyntaxError{QStringLiteral("表达式不完整")};
    // Counts the primaries open at one time, not their total: 1+1+1 stays at depth 1, while each
    // parenthesis, function argument or inner bracket adds a level. The 65th level throws.
    if (++FDepth > 64) throw TSyntaxError{QStringLiteral("嵌套太深")};
    struct TLeave {
      int &Depth;
      ~TLeave() { --Depth; }
    } leave{FDepth};
    const QChar c = FText[FAt];
    if (Take("(")) {
      auto node = ParseOr();
      Expect(")");
      return node;
    }
    if (c == QLatin1Char('[')) {
      const qsizetype close = MatchingBracket(FText, FAt);
      if (close < 0) throw TSyntaxError{QStringLiteral("缺少\"]\"")};
      // An inner bracket gets a parser of its own, so its content is again tried as a whole name
      // first. The depth and the inside-a-total flag are handed down, or a bracket would get round
      // both checks; what the inner text uses is merged back up.
      TParser inner(FText.mid(FAt + 1, close - FAt - 1), FDataSet);
      inner.FInAggregate = FInAggregate;
      inner.FDepth = FDepth;
      auto node = inner.ParseBracket();
      UsesPage = UsesPage || inner.UsesPage;
      UsesAggregate = UsesAggregate || inner.UsesAggregate;
      UsesRecord = UsesRecord || inner.UsesRecord;
      FAt = close + 1;
      return node;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
      QString text;
      for (++FAt;; ++FAt) {
        if (FAt >= FText.size()) throw TSyntaxError{QStringLiteral("文本缺少结尾的引号")};
        if (FText[FAt] == c) {
          if (FAt + 1 < FText.size() && FText[FAt + 1] == c) ++FAt;  // a doubled quote is one
          else break;
        }
        text += FText[FAt];
      }
      ++FAt;
      auto node = Make(TKind::Const);
      node->Value = text;
      return node;
    }
    // Digits and dots are gathered first and judged as a whole, so 1.2.3 is refused as one bad
    // number. A field whose name starts with a digit has to stand in brackets here.
    if (c.isDigit() || c == QLatin1Char('.')) {
      const qsizetype start = FAt;
      while (FAt < FText.size() && (FText[FAt].isDigit() || FText[FAt] == QLatin1Char('.'))) ++FAt;
      bool ok = false;
      const double number = FText.mid(start, FAt - start).toDouble(&ok);
      if (!ok) throw TSyntaxError{QStringLiteral("\"%1\"不是数值").arg(FText.mid(start, FAt - start))};
      auto node = Make(TKind::Const);
      node->Value = number;
      return node;
    }
    if (!IsNameChar(c)) throw TSyntaxError{QStringLiteral("不认识的\"%1\"").arg(c)};
    const qsizetype start = FAt;
    while (FAt < FText.size() && IsNameChar(FText[FAt])) ++FAt;
    const QString name = FText.mid(start, FAt - start);
    // A name followed by a parenthesis is a function even if a field has the same name.
    if (Take("(")) return Call(name.toUpper());
    if (auto node = Named(name)) return node;
    throw Exception(QStringLiteral("未知的字段或变量\"[%1]\"").arg(name));
  }

  std::unique_ptr<TNode> Call(const QString &name) {
    static const std::tuple<const char *, TKind, int, int> functions[] = {
        {"SUM", TKind::Sum, 1, 2},   {"COUNT", TKind::Count, 0, 2}, {"AVG", TKind::Avg, 1, 2},
        {"MIN", TKind::Min, 1, 2},   {"MAX", TKind::Max, 1, 2},     {"IIF", TKind::Iif, 3, 3},
        {"FORMATFLOAT", TKind::FormatFloat, 2, 2}, {"FORMATDATETIME", TKind::FormatDateTime, 2, 2}};
    for (const auto &[fname, kind, least, most] : functions) {
      if (name != QLatin1String(fname)) continue;
      auto node = Make(kind);
      const bool aggregate = node->IsAggregate();
      if (aggregate && FInAggregate)
        throw TSyntaxError{QStringLiteral("合计函数\"%1\"不能用在另一个合计函数里").arg(name)};
      // The flag is restored after the arguments, so SUM([A])+SUM([B]) is accepted and
      // SUM(1+SUM([A])) is not. A function such as IIF inside a total keeps the flag set for its
      // own arguments.
      const bool outer = FInAggregate;
      FInAggregate = FInAggregate || aggregate;
      if (!Take(")")) {
        do node->Args.push_back(ParseOr());
        while (Take(","));
        Expect(")");
      }
      FInAggregate = outer;
      if (int(node->Args.size()) < least || int(node->Args.size()) > most)
        throw TSyntaxError{QStringLiteral("函数\"%1\"的参数个数不对").arg(name)};
      if (aggregate) {
        // Even COUNT() without a field depends on the range of records, so a total counts as using
        // the record and the text is not constant.
        UsesAggregate = true;
        UsesRecord = true;
      }
      return node;
    }
    throw TSyntaxError{QStringLiteral("未知的函数\"%1\"").arg(name)};
  }

  QString FText;
  const TClientDataSet *FDataSet;
  qsizetype FAt = 0;
  int FDepth = 0;
  bool FInAggregate = false;
};

// Never fails: a text is read as a number if it is one, and anything else, NULL included, counts
// as 0 in arithmetic.
double ToNumber(const QVariant &v) {
  if (IsNumber(v)) return v.toDouble();
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  bool ok = false;
  const double number = v.toString().trimmed().toDouble(&ok);
  return ok ? number : 0;
}

// NULL, false, the number 0 and an empty text are false. A text '0' is true, as it is not empty.
bool Truth(const QVariant &v) {
  if (v.isNull() || !v.isValid()) return false;
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (IsNumber(v)) return v.toDouble() != 0;
  if (IsDateTime(v)) return true;
  return !v.toString().isEmpty();
}

QString Text(const QVariant &v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
  if (IsNumber(v)) return std::isfinite(v.toDouble()) ? FormatFloatText(QString(), v.toDouble()) : QString();
  return ValueToText(v);
}

// Two numbers or two date-times compare by value. Any other pair compares as case-sensitive texts,
// character by character and not by amount.
int Compare(const QVariant &a, const QVariant &b) {
  if (IsNumber(a) && IsNumber(b)) {
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (IsDateTime(a) && IsDateTime(b)) {
    const QDateTime x = a.toDateTime(), y = b.toDateTime();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  return Text(a).compare(Text(b));
}

// An overflow to infinity or a NaN becomes an empty value, so it is not shown or summed as a
// number.
QVariant Number(double value) { return std::isfinite(value) ? QVariant(value) : QVariant(); }

// Arguments are evaluated only when asked for, so AND, OR and IIF skip what they do not need. A
// total in a skipped branch keeps its State and catches up the next time it is reached. A Field
// node exists only when the parser had a dataset, so dataSet is not null there.
QVariant Eval(const TNode &n, const TClientDataSet *dataSet, const TfrEvalContext &c) {
  const auto arg = [&](size_t i) { return Eval(*n.Args[i], dataSet, c); };
  switch (n.Kind) {
    case TKind::Const: return n.Value;
    case TKind::Field: return dataSet->ValueAt(c.Row, n.Field);
    case TKind::Page: return c.Page;
    case TKind::TotalPages: return c.TotalPages;
    case TKind::Line: return c.Line;
    // An invalid QTime makes this midnight. DATE stays a date-time and can go through
    // FORMATDATETIME; TIME is already a text, which that function passes on as it is.
    case TKind::Date: return QDateTime(QDate::currentDate(), QTime());
    case TKind::Time: return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    case TKind::Neg: return Number(-ToNumber(arg(0)));
    case TKind::Not: return !Truth(arg(0));
    case TKind::And: return Truth(arg(0)) && Truth(arg(1));
    case TKind::Or: return Truth(arg(0)) || Truth(arg(1));
    case TKind::Add: {
      const QVariant a = arg(0), b = arg(1);
      // A text on either side joins the two as texts.
      if (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString) return Text(a) + Text(b);
      return Number(ToNumber(a) + ToNumber(b));
    }
    case TKind::Sub: return Number(ToNumber(arg(0)) - ToNumber(arg(1)));
    case TKind::Mul: return Number(ToNumber(arg(0)) * ToNumber(arg(1)));
    case TKind::Div: {
      // NULL or a text that is no number also gives a divisor of 0, and the result is then empty.
      const double divisor = ToNumber(arg(1));
      return divisor == 0 ? QVariant() : Number(ToNumber(arg(0)) / divisor);
    }
    case TKind::Eq: return Compare(arg(0), arg(1)) == 0;
    case TKind::Ne: return Compare(arg(0), arg(1)) != 0;
    case TKind::Lt: return Compare(arg(0), arg(1)) < 0;
    case TKind::Gt: return Compare(arg(0), arg(1)) > 0;
    case TKind::Le: return Compare(arg(0), arg(1)) <= 0;
    case TKind::Ge: return Compare(arg(0), arg(1)) >= 0;
    case TKind::Iif: return Truth(arg(0)) ? arg(1) : arg(2);
    case TKind::FormatFloat: return FormatFloatText(Text(arg(0)), ToNumber(arg(1)));
    case TKind::FormatDateTime: {
      const QVariant value = arg(1);
      return IsDateTime(value) ? FormatDateTimeText(Text(arg(0)), value.toDateTime()) : Text(value);
    }
    case TKind::Sum:
    case TKind::Count:
    case TKind::Avg:
    case TKind::Min:
    case TKind::Max: break;
  }
  TNode::TState &s = n.State;
  // Counting resumes only if the range starts at the same record and has not shrunk. After [0, 3),
  // a call for [0, 5) reads just rows 3 and 4; a call for [5, 8) or [0, 2) clears the state and
  // starts over.
  if (s.From != c.AggFrom || s.To > c.AggTo) s = TNode::TState{c.AggFrom, c.AggFrom};
  TfrEvalContext at = c;
  for (int row = s.To; row < c.AggTo; ++row) {
    at.Row = row;
    // The second argument is the condition, evaluated on the row being counted and not on the
    // caller's row.
    if (n.Args.size() > 1 && !Truth(Eval(*n.Args[1], dataSet, at))) continue;
    if (n.Kind == TKind::Count) {
      // COUNT(x): the records where x is neither NULL nor false.
      if (n.Args.empty()) {
        ++s.Rows;
      } else {
        const QVariant value = Eval(*n.Args[0], dataSet, at);
        // The number 0 is counted although Truth would call it false.
        s.Rows += IsNumber(value) || Truth(value);
      }
      continue;
    }
    const QVariant value = Eval(*n.Args[0], dataSet, at);
    // Skipped values do not enter Numbers, so AVG divides by the numbers found: 10, 'x' and 20
    // give 30 / 2 = 15.
    if (!IsNumber(value)) continue;
    const double number = value.toDouble();
    // Min and Max start at 0, so the first number must replace both; otherwise the minimum of 5
    // and 8 would stay 0.
    if (s.Numbers == 0 || number < s.Min) s.Min = number;
    if (s.Numbers == 0 || number > s.Max) s.Max = number;
    s.Sum += number;
    ++s.Numbers;
  }
  s.To = std::max(s.To, c.AggTo);
  switch (n.Kind) {
    case TKind::Count: return s.Rows;
    // With no numbers in the range SUM gives 0, while AVG, MIN and MAX give an empty value.
    case TKind::Sum: return Number(s.Sum);
    case TKind::Avg: return s.Numbers ? Number(s.Sum / double(s.Numbers)) : QVariant();
    case TKind::Min: return s.Numbers ? QVariant(s.Min) : QVariant();
    default: return s.Numbers ? QVariant(s.Max) : QVariant();
  }
}

// The format a node's number or date-time is naturally shown in: that of the field it
// comes from.
QString NaturalFormat(const TNode &n, const TClientDataSet *dataSet) {
  switch (n.Kind) {
    case TKind::Field: return dataSet->Fields()[size_t(n.Field)]->DisplayFormat();
    case TKind::Sum:
    case TKind::Avg:
    case TKind::Min:
    case TKind::Max:
    case TKind::Neg: return NaturalFormat(*n.Args[0], dataSet);
    case TKind::Add:
    case TKind::Sub: {
      const QString left = NaturalFormat(*n.Args[0], dataSet);
      // The left side's format wins and the right one serves when the left has none, as in
      // 1+[PRICE]. IIF looks at its first branch only, and products, quotients and COUNT get no
      // format.
      return left.isEmpty() ? NaturalFormat(*n.Args[1], dataSet) : left;
    }
    case TKind::Iif: return NaturalFormat(*n.Args[1], dataSet);
    default: return QString();
  }
}

}  // namespace

TfrExpression::TfrExpression(const QString &text, const TClientDataSet *dataSet, const QString &displayFormat)
    : FDataSet(dataSet && dataSet->Active() ? dataSet : nullptr), FDisplayFormat(displayFormat) {
  qsizetype at = 0;
  // Cuts the text in order: "Total: [SUM([A])] kg" gives a literal, a bracket and a literal. From
  // a [ that is never closed, the rest is kept as literal text.
  while (at < text.size()) {
    const qsizetype open = text.indexOf(QLatin1Char('['), at);
    const qsizetype close = open < 0 ? -1 : MatchingBracket(text, open);
    if (open < 0 || close < 0) {
      FParts.push_back(TPart{text.mid(at), nullptr, QString(), false});
      break;
    }
    if (open > at) FParts.push_back(TPart{text.mid(at, open - at), nullptr, QString(), false});
    const QString inside = text.mid(open + 1, close - open - 1);
    TParser parser(inside, FDataSet);
    TPart part;
    try {
      part.Node = parser.ParseBracket();
    } catch (const TSyntaxError &e) {
      // Only faults of form are wrapped with the bracket's text; an unknown name is already an
      // Exception and passes through unchanged.
      throw Exception(QStringLiteral("表达式\"[%1]\"有误：%2").arg(inside.trimmed(), e.What));
    }
    FUsesPage = FUsesPage || parser.UsesPage;
    FUsesAggregate = FUsesAggregate || parser.UsesAggregate;
    // Totals need no test here, since the parser marks them as using the record.
    FConstant = FConstant && !parser.UsesPage && !parser.UsesRecord;
    part.Field = part.Node->Kind == TNode::TKind::Field;
    part.Format = displayFormat.isEmpty() && FDataSet ? NaturalFormat(*part.Node, FDataSet) : displayFormat;
    FParts.push_back(std::move(part));
    at = close + 1;
  }
  // A text that is one bracket alone, blanks around it allowed.
  for (size_t i = 0; i < FParts.size(); ++i) {
    // The first bracket sets FAlone; a second one, or a literal that is more than blanks, puts it
    // back to -1 and ends the search.
    if (!FParts[i].Node) {
      if (!FParts[i].Text.trimmed().isEmpty()) {
        FAlone = -1;
        break;
      }
    } else if (FAlone >= 0) {
      FAlone = -1;
      break;
    } else {
      FAlone = int(i);
    }
  }
}

// These members are defaulted here because TPart and TNode are complete only in this file, and
// destroying or moving the parts needs the full types.
TfrExpression::~TfrExpression() = default;
TfrExpression::TfrExpression(TfrExpression &&) noexcept = default;
TfrExpression &TfrExpression::operator=(TfrExpression &&) noexcept = default;

QString TfrExpression::Show(const TPart &part, const TfrEvalContext &context) const {
  if (!part.Node) return part.Text;
  if (part.Field) {
    const QVariant &value = FDataSet->ValueAt(context.Row, part.Node->Field);
    // Without a memo format the field itself decides the text, and it does so for NULL even when
    // the memo has one.
    if (FDisplayFormat.isEmpty() || value.isNull()) return FDataSet->Fields()[size_t(part.Node->Field)]->DisplayTextOf(value);
    if (IsNumber(value)) return FormatFloatText(FDisplayFormat, value.toDouble());
    if (IsDateTime(value)) return FormatDateTimeText(FDisplayFormat, value.toDateTime());
    return FDataSet->Fields()[size_t(part.Node->Field)]->DisplayTextOf(value);
  }
  const QVariant value = Eval(*part.Node, FDataSet, context);
  if (IsNumber(value) && std::isfinite(value.toDouble())) return FormatFloatText(part.Format, value.toDouble());
  if (IsDateTime(value)) return FormatDateTimeText(part.Format, value.toDateTime());
  return Text(value);
}

QString TfrExpression::Evaluate(const TfrEvalContext &context) const {
  if (FParts.size() == 1 && !FParts.front().Node) return FParts.front().Text;
  QString result;
  for (const TPart &part : FParts) result += Show(part, context);
  return result;
}

std::optional<double> TfrExpression::NumberAt(const TfrEvalContext &context) const {
  if (FAlone < 0) return std::nullopt;
  const TPart &part = FParts[size_t(FAlone)];
  QVariant value;
  if (part.Field) {
    // A bar code or a key is a text of digits: only a value from a number field is a number.
    const TFieldType type = FDataSet->Fields()[size_t(part.Node->Field)]->DataType();
    if (type != TFieldType::ftFloat && type != TFieldType::ftInteger) return std::nullopt;
    value = FDataSet->ValueAt(context.Row, part.Node->Field);
    // Unlike in arithmetic, a NULL field is no number here rather than 0.
    if (value.isNull()) return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number)) return std::nullopt;
    return number;
  }
  value = Eval(*part.Node, FDataSet, context);
  if (!IsNumber(value) || !std::isfinite(value.toDouble())) return std::nullopt;
  return value.toDouble();
}

QString TfrExpression::NumberFormat() const {
  if (FAlone < 0) return QString();
  const TPart &part = FParts[size_t(FAlone)];
  if (part.Field && FDisplayFormat.isEmpty()) return FDataSet->Fields()[size_t(part.Node->Field)]->DisplayFormat();
  return part.Format;
}
