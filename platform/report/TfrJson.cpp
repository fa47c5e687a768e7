/*
 * Converts pages, bands and objects to JSON and back in mirrored pairs, so a key written by a From
 * function must be read under the same name and default by its To function. Bands nest objects:
 * FromBand calls FromObject and ToBand calls ToObject for each entry. The reading side rests on
 * Number, Flag, Text and Color, which throw on a wrong type; the To functions catch that and
 * rethrow it with the item's name or the word for page in front. ParseDocument checks only the
 * outer shell of a file and returns the root object for its caller to walk.
 */
#include "platform/report/TfrJson.h"

#include "platform/base/Exception.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace TfrJson {

namespace {

QString Key(const char *name) { return QString::fromLatin1(name); }

// A missing key and an explicit null both give `fallback`, which is not itself range-checked.
// Despite its name, `positive` lets 0 through and refuses only values below it, so callers that
// need more than 0 test again.
double Number(const QJsonObject &json, const char *key, double fallback, bool positive = false) {
  const QJsonValue value = json.value(Key(key));
  if (value.isUndefined() || value.isNull()) return fallback;
  if (!value.isDouble()) throw Exception(QStringLiteral("\"%1\"应为数值").arg(QLatin1String(key)));
  const double number = value.toDouble();
  if (positive && number < 0) throw Exception(QStringLiteral("\"%1\"不能为负数").arg(QLatin1String(key)));
  return number;
}

bool Flag(const QJsonObject &json, const char *key, bool fallback) {
  const QJsonValue value = json.value(Key(key));
  if (value.isUndefined() || value.isNull()) return fallback;
  if (!value.isBool()) throw Exception(QStringLiteral("\"%1\"应为 true 或 false").arg(QLatin1String(key)));
  return value.toBool();
}

QString Text(const QJsonObject &json, const char *key, const QString &fallback = QString()) {
  const QJsonValue value = json.value(Key(key));
  if (value.isUndefined() || value.isNull()) return fallback;
  if (!value.isString()) throw Exception(QStringLiteral("\"%1\"应为文本").arg(QLatin1String(key)));
  return value.toString();
}

// The fallback may be an invalid colour, which is how a missing "fill" comes to mean transparent.
// A value that is no string turns into empty text here and is refused by the test below. Colour
// names that Qt knows, such as "red", are accepted as well as hex.
QColor Color(const QJsonObject &json, const char *key, const QColor &fallback) {
  const QJsonValue value = json.value(Key(key));
  if (value.isUndefined() || value.isNull()) return fallback;
  const QColor color = QColor::fromString(value.toString());
  if (!value.isString() || !color.isValid())
    throw Exception(QStringLiteral("\"%1\"不是颜色（#RRGGBB）").arg(QLatin1String(key)));
  return color;
}

// Six hex digits without alpha, the form that Color reads back.
QString ColorText(const QColor &color) { return color.name(QColor::HexRgb); }

// One table serves both directions: BandTypeName looks up by type and ToBand by name. These
// strings are the file format, so changing one makes files already saved unreadable. A new band
// type needs an entry here, or it is written with an empty type that ToBand then refuses.
const QList<std::pair<TfrBandType, QString>> &BandNames() {
  static const QList<std::pair<TfrBandType, QString>> names{
      {TfrBandType::ReportTitle, QStringLiteral("ReportTitle")},
      {TfrBandType::PageHeader, QStringLiteral("PageHeader")},
      {TfrBandType::MasterData, QStringLiteral("MasterData")},
      {TfrBandType::PageFooter, QStringLiteral("PageFooter")},
      {TfrBandType::ReportSummary, QStringLiteral("ReportSummary")},
      {TfrBandType::GroupHeader, QStringLiteral("GroupHeader")},
      {TfrBandType::GroupFooter, QStringLiteral("GroupFooter")}};
  return names;
}

// The same double use as BandNames, for FromObject and ToObject.
const QList<std::pair<TfrObjectType, QString>> &ObjectNames() {
  static const QList<std::pair<TfrObjectType, QString>> names{
      {TfrObjectType::Memo, QStringLiteral("Memo")},
      {TfrObjectType::Line, QStringLiteral("Line")},
      {TfrObjectType::Rectangle, QStringLiteral("Rectangle")},
      {TfrObjectType::Picture, QStringLiteral("Picture")},
      {TfrObjectType::Barcode, QStringLiteral("Barcode")}};
  return names;
}

// Reduces the parser's many errors to two messages: one for text that appears to stop too early,
// one for everything else. The default label also catches codes not listed.
QString ParseErrorText(QJsonParseError::ParseError error) {
  switch (error) {
    case QJsonParseError::UnterminatedObject:
    case QJsonParseError::UnterminatedArray:
    case QJsonParseError::UnterminatedString:
    case QJsonParseError::IllegalEscapeSequence:
      return QStringLiteral("内容不完整（文件被截断？）");
    case QJsonParseError::MissingNameSeparator:
    case QJsonParseError::MissingValueSeparator:
    case QJsonParseError::MissingObject:
    case QJsonParseError::IllegalValue:
    case QJsonParseError::IllegalNumber:
    case QJsonParseError::GarbageAtEnd:
    case QJsonParseError::DeepNesting:
    case QJsonParseError::DocumentTooLarge:
    case QJsonParseError::IllegalUTF8String:
    default:
      return QStringLiteral("不是有效的 JSON");
  }
}

}  // namespace

QString BandTypeName(TfrBandType type) {
  for (const auto &[t, name] : BandNames())
    if (t == type) return name;
  return QString();
}

QString ObjectTypeName(TfrObjectType type) {
  for (const auto &[t, name] : ObjectNames())
    if (t == type) return name;
  return QString();
}

// Writes the common geometry first, then only the keys that matter to the object's type. Several
// keys are left out when they hold the value ToObject assumes for a missing key; changing a
// default there changes the meaning of files written without the key.
QJsonObject FromObject(const TfrObject &o) {
  QJsonObject json{{Key("type"), ObjectTypeName(o.Type)},
                   {Key("name"), o.Name},
                   {Key("left"), o.Rect.left()},
                   {Key("top"), o.Rect.top()},
                   {Key("width"), o.Rect.width()},
                   {Key("height"), o.Rect.height()}};
  switch (o.Type) {
    case TfrObjectType::Memo:
    case TfrObjectType::Barcode: {
      json.insert(Key("text"), o.Text);
      QJsonObject font{{Key("name"), o.Font.Name}, {Key("size"), o.Font.Size}};
      if (o.Font.Bold) font.insert(Key("bold"), true);
      if (o.Font.Italic) font.insert(Key("italic"), true);
      if (o.Font.Underline) font.insert(Key("underline"), true);
      if (o.Font.Color != QColor(Qt::black)) font.insert(Key("color"), ColorText(o.Font.Color));
      json.insert(Key("font"), font);
      // A bar code shares text and font with a memo but has no alignment, frame or fill keys, so
      // it leaves the case here.
      if (o.Type == TfrObjectType::Barcode) {
        json.insert(Key("symbology"), o.Symbology);
        json.insert(Key("showText"), o.ShowText);
        break;
      }
      // Indexed by the enum's number: TfrHAlign::Center is 1 and gives "center". Both arrays must
      // keep the order of TfrHAlign and TfrVAlign, or wrong words would be written without any
      // error.
      static const char *h[] = {"left", "center", "right"};
      static const char *v[] = {"top", "center", "bottom"};
      json.insert(Key("align"), QLatin1String(h[int(o.HAlign)]));
      json.insert(Key("valign"), QLatin1String(v[int(o.VAlign)]));
      json.insert(Key("wordWrap"), o.WordWrap);
      // Any() and not Drawn(): a frame with sides chosen but width 0 is still written, so its
      // sides survive a save.
      if (o.Frame.Any()) {
        QJsonArray sides;
        if (o.Frame.Left) sides.append(Key("left"));
        if (o.Frame.Top) sides.append(Key("top"));
        if (o.Frame.Right) sides.append(Key("right"));
        if (o.Frame.Bottom) sides.append(Key("bottom"));
        json.insert(Key("frame"), QJsonObject{{Key("sides"), sides},
                                              {Key("width"), o.Frame.Width},
                                              {Key("color"), ColorText(o.Frame.Color)}});
      }
      if (o.Fill.isValid()) json.insert(Key("fill"), ColorText(o.Fill));
      if (!o.DisplayFormat.isEmpty()) json.insert(Key("displayFormat"), o.DisplayFormat);
      if (o.AutoHeight) json.insert(Key("autoHeight"), true);
      // Tests whether a value is present, not whether it is nonzero, so a memo showing 0 keeps its
      // number.
      if (o.Number) json.insert(Key("number"), *o.Number);
      if (!o.NumberFormat.isEmpty()) json.insert(Key("numberFormat"), o.NumberFormat);
      break;
    }
    case TfrObjectType::Line:
    case TfrObjectType::Rectangle:
      json.insert(Key("lineWidth"), o.LineWidth);
      json.insert(Key("color"), ColorText(o.LineColor));
      if (o.Type == TfrObjectType::Rectangle && o.Fill.isValid()) json.insert(Key("fill"), ColorText(o.Fill));
      break;
    case TfrObjectType::Picture: {
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      // A null picture leaves the bytes empty, so "image" becomes an empty string, which ToObject
      // reads as no picture.
      if (!o.Picture.isNull()) o.Picture.save(&buffer, "PNG");
      json.insert(Key("image"), QString::fromLatin1(png.toBase64()));
      json.insert(Key("keepAspect"), o.KeepAspect);
      if (!o.Text.isEmpty()) json.insert(Key("text"), o.Text);
      break;
    }
  }
  return json;
}

// Type and name are read before the try block: the type decides which keys count later, and the
// name is needed by the handler that prefixes errors. A missing "type" reads as empty text,
// matches no table entry and is refused.
TfrObject ToObject(const QJsonObject &json) {
  TfrObject o;
  const QString type = Text(json, "type");
  bool known = false;
  for (const auto &[t, name] : ObjectNames())
    if (name == type) {
      o.Type = t;
      known = true;
    }
  if (!known) throw Exception(QStringLiteral("未知的对象类型\"%1\"").arg(type));
  o.Name = Text(json, "name");
  try {
    // Left and top may be negative; width and height may not, though 0 is allowed since a
    // horizontal or vertical line has one of them at 0.
    o.Rect = QRectF(Number(json, "left", 0), Number(json, "top", 0), Number(json, "width", 0, true),
                    Number(json, "height", 0, true));
    if (o.Type != TfrObjectType::Line && o.Type != TfrObjectType::Rectangle) o.Text = Text(json, "text");
    // The optional is set only when the key is there; reading it with a plain default would turn
    // every memo without a number into one worth 0.
    if (json.contains(Key("number"))) o.Number = Number(json, "number", 0);
    o.NumberFormat = Text(json, "numberFormat");
    const QJsonValue fontValue = json.value(Key("font"));
    // Without a "font" key the defaults of TfrFont stand as they are; with one, each missing name
    // or size falls back to them singly.
    if (!fontValue.isUndefined()) {
      if (!fontValue.isObject()) throw Exception(QStringLiteral("\"font\"应为对象"));
      const QJsonObject font = fontValue.toObject();
      o.Font.Name = Text(font, "name", o.Font.Name);
      o.Font.Size = Number(font, "size", o.Font.Size, true);
      // Number has already refused negatives, so this catches a size of exactly 0.
      if (o.Font.Size <= 0) throw Exception(QStringLiteral("\"size\"应大于 0"));
      o.Font.Bold = Flag(font, "bold", false);
      o.Font.Italic = Flag(font, "italic", false);
      o.Font.Underline = Flag(font, "underline", false);
      o.Font.Color = Color(font, "color", Qt::black);
    }
    // A missing key takes the default word and passes through the same comparisons, so any other
    // word, including one in capitals, ends in the exception.
    const QString align = Text(json, "align", QStringLiteral("left"));
    if (align == QLatin1String("left")) o.HAlign = TfrHAlign::Left;
    else if (align == QLatin1String("center")) o.HAlign = TfrHAlign::Center;
    else if (align == QLatin1String("right")) o.HAlign = TfrHAlign::Right;
    else throw Exception(QStringLiteral("\"align\"应为 left、center 或 right"));
    const QString valign = Text(json, "valign", QStringLiteral("top"));
    if (valign == QLatin1String("top")) o.VAlign = TfrVAlign::Top;
    else if (valign == QLatin1String("center")) o.VAlign = TfrVAlign::Center;
    else if (valign == QLatin1String("bottom")) o.VAlign = TfrVAlign::Bottom;
    else throw Exception(QStringLiteral("\"valign\"应为 top、center 或 bottom"));
    o.WordWrap = Flag(json, "wordWrap", true);
    const QJsonValue frameValue = json.value(Key("frame"));
    if (!frameValue.isUndefined()) {
      if (!frameValue.isObject()) throw Exception(QStringLiteral("\"frame\"应为对象"));
      const QJsonObject frame = frameValue.toObject();
      // A missing "sides" gives an empty array and thus no frame. Order and repeats do not matter,
      // as each entry only sets a flag; an entry that is not a string becomes empty text and is
      // refused.
      for (const QJsonValue side : frame.value(Key("sides")).toArray()) {
        const QString s = side.toString();
        if (s == QLatin1String("left")) o.Frame.Left = true;
        else if (s == QLatin1String("top")) o.Frame.Top = true;
        else if (s == QLatin1String("right")) o.Frame.Right = true;
        else if (s == QLatin1String("bottom")) o.Frame.Bottom = true;
        else throw Exception(QStringLiteral("未知的边框\"%1\"").arg(s));
      }
      o.Frame.Width = Number(frame, "width", o.Frame.Width, true);
      o.Frame.Color = Color(frame, "color", Qt::black);
    }
    o.Fill = Color(json, "fill", QColor());
    // FromObject writes these two keys only for memos, so they are read only for memos.
    if (o.Type == TfrObjectType::Memo) {
      o.DisplayFormat = Text(json, "displayFormat");
      o.AutoHeight = Flag(json, "autoHeight", false);
    }
    o.LineWidth = Number(json, "lineWidth", o.LineWidth, true);
    o.LineColor = Color(json, "color", Qt::black);
    const QString image = Text(json, "image");
    // Empty text means no picture and is no error; text that is there but does not decode to an
    // image is refused, so a damaged picture is not silently dropped.
    if (!image.isEmpty()) {
      o.Picture = QImage::fromData(QByteArray::fromBase64(image.toLatin1()), "PNG");
      if (o.Picture.isNull()) throw Exception(QStringLiteral("\"image\"不是 PNG 图片"));
    }
    o.KeepAspect = Flag(json, "keepAspect", true);
    // The fraction is cut off: 20.7 reads as 20.
    o.Symbology = int(Number(json, "symbology", o.Symbology));
    o.ShowText = Flag(json, "showText", true);
  } catch (const Exception &e) {
    // Puts the object's name before the message, so a bad "width" in object M1 is reported with
    // both M1 and width.
    throw Exception(QStringLiteral("对象\"%1\"：%2").arg(o.Name, e.Message()));
  }
  return o;
}

// The array keeps the order of band.Objects. Flags are written only when true, since ToBand takes
// a missing one as false.
QJsonObject FromBand(const TfrBand &band) {
  QJsonArray objects;
  for (const TfrObject &o : band.Objects) objects.append(FromObject(o));
  QJsonObject json{{Key("type"), BandTypeName(band.Type)},
                   {Key("name"), band.Name},
                   {Key("height"), band.Height},
                   {Key("objects"), objects}};
  if (band.StartNewPage) json.insert(Key("startNewPage"), true);
  if (band.AllowSplit) json.insert(Key("allowSplit"), true);
  if (band.Type == TfrBandType::GroupHeader) {
    // Written even when empty, unlike "group" below, which is left out when there is nothing to
    // say.
    json.insert(Key("condition"), band.Condition);
    if (band.RepeatOnNewPage) json.insert(Key("repeatOnNewPage"), true);
  }
  if (band.Type == TfrBandType::GroupFooter && !band.Group.isEmpty()) json.insert(Key("group"), band.Group);
  return json;
}

TfrBand ToBand(const QJsonObject &json) {
  TfrBand band;
  const QString type = Text(json, "type");
  bool known = false;
  for (const auto &[t, name] : BandNames())
    if (name == type) {
      band.Type = t;
      known = true;
    }
  // Read before the type is rejected, so that the message can name the band.
  band.Name = Text(json, "name");
  if (!known) throw Exception(QStringLiteral("区段\"%1\"：未知的区段类型\"%2\"").arg(band.Name, type));
  try {
    band.Height = Number(json, "height", band.Height, true);
    band.StartNewPage = Flag(json, "startNewPage", false);
    band.AllowSplit = Flag(json, "allowSplit", false);
    // Keys of other band types are not theirs: left as read, they would not write back.
    if (band.Type == TfrBandType::GroupHeader) {
      band.Condition = Text(json, "condition");
      band.RepeatOnNewPage = Flag(json, "repeatOnNewPage", false);
    }
    if (band.Type == TfrBandType::GroupFooter) band.Group = Text(json, "group");
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("区段\"%1\"：%2").arg(band.Name, e.Message()));
  }
  const QJsonValue objects = json.value(Key("objects"));
  // A missing key means a band without objects. Unlike the single values above, an explicit null
  // is refused here, because it is neither undefined nor an array.
  if (!objects.isUndefined() && !objects.isArray())
    throw Exception(QStringLiteral("区段\"%1\"：\"objects\"应为数组").arg(band.Name));
  for (const QJsonValue value : objects.toArray()) {
    if (!value.isObject()) throw Exception(QStringLiteral("区段\"%1\"：对象应为 JSON 对象").arg(band.Name));
    // Outside the try block, so an error in an object arrives with the object's name alone in
    // front.
    band.Objects.push_back(ToObject(value.toObject()));
  }
  return band;
}

QJsonObject FromPage(const TfrPageSettings &page) {
  return QJsonObject{{Key("width"), page.Width},
                     {Key("height"), page.Height},
                     {Key("orientation"), page.Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait")},
                     {Key("margins"), QJsonObject{{Key("left"), page.Margins.left()},
                                                  {Key("top"), page.Margins.top()},
                                                  {Key("right"), page.Margins.right()},
                                                  {Key("bottom"), page.Margins.bottom()}}}};
}

TfrPageSettings ToPage(const QJsonObject &json) {
  TfrPageSettings page;
  try {
    page.Width = Number(json, "width", page.Width, true);
    page.Height = Number(json, "height", page.Height, true);
    // Number lets 0 pass, so a sheet without width or height is stopped here.
    if (page.Width <= 0 || page.Height <= 0) throw Exception(QStringLiteral("纸张大小应大于 0"));
    const QString orientation = Text(json, "orientation", QStringLiteral("portrait"));
    if (orientation == QLatin1String("landscape")) page.Landscape = true;
    else if (orientation != QLatin1String("portrait"))
      throw Exception(QStringLiteral("\"orientation\"应为 portrait 或 landscape"));
    // Without "margins" this is an empty object, and each of the four sides then takes 10 mm; a
    // side missing from a given object does the same.
    const QJsonObject margins = json.value(Key("margins")).toObject();
    page.Margins = QMarginsF(Number(margins, "left", 10, true), Number(margins, "top", 10, true),
                             Number(margins, "right", 10, true), Number(margins, "bottom", 10, true));
    // Comes last, once size, orientation and margins are all set on the page.
    if (!page.MarginsFit()) throw Exception(QStringLiteral("页边距超出纸张"));
  } catch (const Exception &e) {
    throw Exception(QStringLiteral("页面：%1").arg(e.Message()));
  }
  return page;
}

// Checks in order syntax, root type, "format" and "version", so that a file of another kind is
// reported as such and not as lacking a version. The root comes back unchanged: adapting an older
// version is left to the caller.
QJsonObject ParseDocument(const QByteArray &bytes, const QString &format, int maxVersion) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error != QJsonParseError::NoError) {
    const int line = int(bytes.left(error.offset).count('\n')) + 1;
    throw Exception(QStringLiteral("第 %1 行：%2").arg(line).arg(ParseErrorText(error.error)));
  }
  if (!document.isObject()) throw Exception(QStringLiteral("不是报表文件"));
  const QJsonObject root = document.object();
  if (root.value(Key("format")).toString() != format) throw Exception(QStringLiteral("不是报表文件"));
  const QJsonValue version = root.value(Key("version"));
  // toInt gives 0 for a number that is not whole, so 1.5 is refused here along with 0 and
  // negatives.
  if (!version.isDouble() || version.toInt() < 1)
    throw Exception(QStringLiteral("缺少版本号"));
  if (version.toInt() > maxVersion)
    throw Exception(QStringLiteral("版本 %1 高于本程序能读的版本 %2").arg(version.toInt()).arg(maxVersion));
  return root;
}

}  // namespace TfrJson
