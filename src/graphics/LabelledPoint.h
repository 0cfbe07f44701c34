#pragma once

#include <QObject>
#include <QPointF>
#include <QString>

// A marked point handed to a line graph: a marker at a value position with an optional caption.
// The graph keeps its own copy, so later changes to this object do not reach it.
class LabelledPoint : public QObject {
    Q_OBJECT
    Q_PROPERTY(QPointF point READ point WRITE setPoint NOTIFY pointChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString valueText READ valueText WRITE setValueText NOTIFY valueTextChanged)
    Q_PROPERTY(LabelledPoint::PointType pointType READ pointType WRITE setPointType NOTIFY pointTypeChanged)
    Q_PROPERTY(bool labelBelow READ labelBelow WRITE setLabelBelow NOTIFY labelBelowChanged)

public:
    enum PointType {
        PointType_Solid = 0, // filled dot
        PointType_Circle = 1, // dot with a dark centre
        PointType_Flag = 2, // flag picture standing on the point
    };
    Q_ENUM(PointType)

    explicit LabelledPoint(QObject *parent = nullptr);

    QPointF point() const { return m_point; }
    QString text() const { return m_text; }
    QString valueText() const { return m_valueText; }
    PointType pointType() const { return m_pointType; }
    bool labelBelow() const { return m_labelBelow; }

    // A parentless copy of all five properties.
    LabelledPoint *clone() const;

public slots:
    void setPoint(const QPointF &point);
    void setText(const QString &text);
    void setValueText(const QString &valueText);
    void setPointType(PointType pointType);
    void setLabelBelow(bool labelBelow);

signals:
    void pointChanged(const QPointF &point);
    void textChanged(const QString &text);
    void valueTextChanged(const QString &valueText);
    void pointTypeChanged(LabelledPoint::PointType pointType);
    void labelBelowChanged(bool labelBelow);

private:
    QPointF m_point;
    QString m_text;
    QString m_valueText;
    PointType m_pointType = PointType_Solid;
    bool m_labelBelow = true;
};
