/*
 * Holds one marked point's state; each setter returns early on an equal value and otherwise stores
 * before it signals, so slots reading the property see the new value.
 */
#include "LabelledPoint.h"

LabelledPoint::LabelledPoint(QObject *parent)
    : QObject(parent)
{
}

LabelledPoint *LabelledPoint::clone() const
{
    // Fields are written directly, so nothing is emitted; a property added later must be copied
    // here too, or the clone keeps its default.
    auto *copy = new LabelledPoint;
    copy->m_point = m_point;
    copy->m_text = m_text;
    copy->m_valueText = m_valueText;
    copy->m_pointType = m_pointType;
    copy->m_labelBelow = m_labelBelow;
    return copy;
}

// QPointF compares with a relative tolerance of 1e-12, absolute near zero.
void LabelledPoint::setPoint(const QPointF &point)
{
    // Moving x from 100 to 100.00000000001 counts as equal: the old value stays.
    if (m_point == point)
        return;
    m_point = point;
    emit pointChanged(m_point);
}

void LabelledPoint::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    emit textChanged(m_text);
}

void LabelledPoint::setValueText(const QString &valueText)
{
    if (m_valueText == valueText)
        return;
    m_valueText = valueText;
    emit valueTextChanged(m_valueText);
}

void LabelledPoint::setPointType(PointType pointType)
{
    if (m_pointType == pointType)
        return;
    m_pointType = pointType;
    emit pointTypeChanged(m_pointType);
}

void LabelledPoint::setLabelBelow(bool labelBelow)
{
    if (m_labelBelow == labelBelow)
        return;
    m_labelBelow = labelBelow;
    emit labelBelowChanged(m_labelBelow);
}
