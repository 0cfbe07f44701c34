/*
 * Runs unzip once per part and parses what it prints. The styles come first, because cells and
 * columns name their style by index; the workbook part then gives the sheet names, and one
 * worksheet part is read for each name found. Nothing here reports an error: a part that cannot be
 * read leaves its fields at their defaults, so a test sees an empty list, text or format instead.
 */
#pragma once

// Reads back what the tests need from an .xlsx file (a zip of XML parts) through the unzip tool:
// sheet names in order, each sheet's cells with their style's number format and boldness, column
// widths and the frozen pane.

#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QXmlStreamReader>

struct XlsxCell {
    QString text; // the number or the inline string
    bool bold = false;
    QString numberFormat; // empty for the general format
    double number() const { return text.toDouble(); }
};

struct XlsxSheet {
    QString name;
    QMap<QString, XlsxCell> cells; // by reference, "A1"
    QMap<int, double> columnWidths; // by 1-based column
    QMap<int, QString> columnFormats;
    QString frozenYSplit;
    QString paneState;
    int rowCount = 0; // the highest row number used

    // Builds each reference from one letter and the row number, so row(3, 2) reads A3 and B3. One
    // letter reaches from A to Z, so columns must not exceed 26. A cell missing from the map gives
    // an empty string, which keeps the list at the asked length.
    QStringList row(int r, int columns) const
    {
        QStringList out;
        for (int c = 0; c < columns; ++c)
            out << cells.value(QString(QChar('A' + c)) + QString::number(r)).text;
        return out;
    }
};

class XlsxReadBack {
public:
    static bool haveUnzip() { return !QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty(); }

    // With -p unzip writes the part to standard output and extracts no file. If unzip does not
    // start or the part is missing, the result is empty and the XML loops in read() end at once.
    static QByteArray entry(const QString &zip, const QString &name)
    {
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, name});
        p.waitForFinished(30000);
        return p.readAllStandardOutput();
    }

    static QVector<XlsxSheet> read(const QString &zip)
    {
        QVector<XlsxSheet> sheets;
        struct Xf {
            int numFmtId;
            int fontId;
        };
        QMap<int, QString> formats;
        QVector<bool> fontBold;
        QVector<Xf> xfs;
        {
            QXmlStreamReader x(entry(zip, QStringLiteral("xl/styles.xml")));
            // The last container element seen. It keeps the xf elements of cellStyleXfs out of
            // xfs, which would otherwise shift the indexes that cells use.
            QString section;
            while (!x.atEnd()) {
                x.readNext();
                if (!x.isStartElement())
                    continue;
                const auto a = x.attributes();
                const QString n = x.name().toString();
                if (n == "fonts" || n == "cellXfs" || n == "cellStyleXfs")
                    section = n;
                else if (n == "numFmt")
                    formats[a.value("numFmtId").toInt()] = a.value("formatCode").toString();
                else if (n == "font" && section == "fonts")
                    fontBold.append(false);
                else if (n == "b" && section == "fonts" && !fontBold.isEmpty())
                    fontBold.last() = true;
                else if (n == "xf" && section == "cellXfs")
                    xfs.append({a.value("numFmtId").toInt(), a.value("fontId").toInt()});
            }
        }
        // Follows the cell's style index to its xf, and from there to the font and the format.
        // Formats hold just the numFmt elements of the file, so a built-in format id gives an
        // empty string.
        const auto style = [&](int s, XlsxCell &cell) {
            if (s < 0 || s >= xfs.size())
                return;
            cell.bold = xfs[s].fontId < fontBold.size() && fontBold[xfs[s].fontId];
            cell.numberFormat = formats.value(xfs[s].numFmtId);
        };
        {
            QXmlStreamReader x(entry(zip, QStringLiteral("xl/workbook.xml")));
            while (!x.atEnd()) {
                x.readNext();
                if (x.isStartElement() && x.name() == QLatin1String("sheet")) {
                    XlsxSheet s;
                    s.name = x.attributes().value("name").toString();
                    sheets.append(s);
                }
            }
        }
        for (int i = 0; i < sheets.size(); ++i) {
            XlsxSheet &sheet = sheets[i];
            // Pairs names and parts by position: the first name in the workbook goes with
            // sheet1.xml.
            QXmlStreamReader x(entry(zip, QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1)));
            QString ref;
            XlsxCell cell;
            while (!x.atEnd()) {
                x.readNext();
                if (x.isStartElement()) {
                    const auto a = x.attributes();
                    if (x.name() == QLatin1String("c")) {
                        ref = a.value("r").toString();
                        cell = XlsxCell();
                        // A cell without an s attribute has style 0.
                        style(a.hasAttribute("s") ? a.value("s").toInt() : 0, cell);
                    } else if (x.name() == QLatin1String("v") || x.name() == QLatin1String("t")) {
                        cell.text = x.readElementText();
                    } else if (x.name() == QLatin1String("col")) {
                        XlsxCell c;
                        style(a.value("style").toInt(), c);
                        // One col element covers a range: min 2 and max 4 fill columns 2, 3 and 4.
                        for (int col = a.value("min").toInt(); col <= a.value("max").toInt(); ++col) {
                            sheet.columnWidths[col] = a.value("width").toDouble();
                            sheet.columnFormats[col] = c.numberFormat;
                        }
                    } else if (x.name() == QLatin1String("pane")) {
                        sheet.frozenYSplit = a.value("ySplit").toString();
                        sheet.paneState = a.value("state").toString();
                    } else if (x.name() == QLatin1String("row")) {
                        sheet.rowCount = std::max(sheet.rowCount, a.value("r").toInt());
                    }
                } else if (x.isEndElement() && x.name() == QLatin1String("c")) {
                    // Stored at the closing tag, because the text comes after the opening one.
                    sheet.cells[ref] = cell;
                }
            }
        }
        return sheets;
    }
};
