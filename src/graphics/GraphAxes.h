#pragma once

#include <QColor>
#include <QFont>
#include <QFutureWatcher>
#include <QImage>
#include <QMatrix4x4>
#include <QMetaProperty>
#include <QQuickPaintedItem>
#include <QStringList>
#include <QTimer>
#include <array>
#include <memory>

// A painted two-dimensional value area with X and Y axes, ticks, range labels, axis titles and an
// optional X-range selection. Base of the line and bar graphs.
//
// Rendering: everything that depends only on properties is painted by renderBackground() into an
// image, off the UI thread, by a throw-away copy of the item (the background proxy). paint() only
// draws the last finished image. Phases:
//   Idle      (no watcher)  -- paint() with cacheDirty --> Rendering
//   Rendering (watcher set) -- task finished -----------> Idle, cachedImage replaced
// While rendering, further invalidations are absorbed by the next paint without a second task.
class GraphAxes : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double minX READ minX WRITE setMinX NOTIFY minXChanged)
    Q_PROPERTY(double maxX READ maxX WRITE setMaxX NOTIFY maxXChanged)
    Q_PROPERTY(double minY READ minY WRITE setMinY NOTIFY minYChanged)
    Q_PROPERTY(double maxY READ maxY WRITE setMaxY NOTIFY maxYChanged)
    Q_PROPERTY(int tickMarksX READ tickMarksX WRITE setTickMarksX NOTIFY tickMarksXChanged)
    Q_PROPERTY(int tickMarksY READ tickMarksY WRITE setTickMarksY NOTIFY tickMarksYChanged)
    Q_PROPERTY(double axisAnimTimeX READ axisAnimTimeX WRITE setAxisAnimTimeX NOTIFY axisAnimTimeXChanged)
    Q_PROPERTY(double axisAnimTimeY READ axisAnimTimeY WRITE setAxisAnimTimeY NOTIFY axisAnimTimeYChanged)
    Q_PROPERTY(double axisPenWidth READ axisPenWidth WRITE setAxisPenWidth RESET resetAxisPenWidth NOTIFY
            axisPenWidthChanged)
    Q_PROPERTY(
        double tickLength READ tickLength WRITE setTickLength RESET resetTickLength NOTIFY tickLengthChanged)
    Q_PROPERTY(int rangeLabelPixelSize READ rangeLabelPixelSize WRITE setRangeLabelPixelSize NOTIFY
            rangeLabelPixelSizeChanged)
    Q_PROPERTY(QString labelX READ labelX WRITE setLabelX NOTIFY labelXChanged)
    Q_PROPERTY(QString labelY READ labelY WRITE setLabelY NOTIFY labelYChanged)
    Q_PROPERTY(int labelPixelSize READ labelPixelSize WRITE setLabelPixelSize NOTIFY labelPixelSizeChanged)
    Q_PROPERTY(QString fontName READ fontName WRITE setFontName NOTIFY fontNameChanged)
    Q_PROPERTY(int minLeftMargin READ minLeftMargin WRITE setMinLeftMargin NOTIFY minLeftMarginChanged)
    Q_PROPERTY(int minRightMargin READ minRightMargin WRITE setMinRightMargin NOTIFY minRightMarginChanged)
    Q_PROPERTY(int minTopMargin READ minTopMargin WRITE setMinTopMargin NOTIFY minTopMarginChanged)
    Q_PROPERTY(
        int minBottomMargin READ minBottomMargin WRITE setMinBottomMargin NOTIFY minBottomMarginChanged)
    Q_PROPERTY(int padding READ padding WRITE setPadding NOTIFY paddingChanged)
    Q_PROPERTY(int sigFigsX READ sigFigsX WRITE setSigFigsX NOTIFY sigFigsXChanged)
    Q_PROPERTY(int sigFigsY READ sigFigsY WRITE setSigFigsY NOTIFY sigFigsYChanged)
    Q_PROPERTY(bool drawLabelX READ drawLabelX WRITE setDrawLabelX NOTIFY drawLabelXChanged)
    Q_PROPERTY(bool drawLabelY READ drawLabelY WRITE setDrawLabelY NOTIFY drawLabelYChanged)
    Q_PROPERTY(int updateInterval READ updateInterval WRITE setUpdateInterval NOTIFY updateIntervalChanged)
    Q_PROPERTY(
        bool selectionEnabled READ selectionEnabled WRITE setSelectionEnabled NOTIFY selectionEnabledChanged)
    Q_PROPERTY(double selectionStart READ selectionStart WRITE setSelectionStart NOTIFY selectionStartChanged)
    Q_PROPERTY(double selectionEnd READ selectionEnd WRITE setSelectionEnd NOTIFY selectionEndChanged)
    Q_PROPERTY(QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY selectionColorChanged)
    Q_PROPERTY(QString selectionStartLabel READ selectionStartLabel WRITE setSelectionStartLabel NOTIFY
            selectionStartLabelChanged)
    Q_PROPERTY(QString selectionEndLabel READ selectionEndLabel WRITE setSelectionEndLabel NOTIFY
            selectionEndLabelChanged)
    Q_PROPERTY(QStringList axisLabelsX READ axisLabelsX WRITE setAxisLabelsX NOTIFY axisLabelsXChanged)

public:
    // Selection values at or below this mean "nothing selected".
    static constexpr double NoSelection = -999.0;
    // Format of the background image: premultiplied pixels are what the painter and the scene
    // graph blend fastest.
    static constexpr QImage::Format BackgroundFormat = QImage::Format_ARGB32_Premultiplied;

    explicit GraphAxes(QQuickItem *parent = nullptr);
    ~GraphAxes() override;

    double minX() const { return m_minX; }
    double maxX() const { return m_maxX; }
    double minY() const { return m_minY; }
    double maxY() const { return m_maxY; }
    int tickMarksX() const { return m_tickMarksX; }
    int tickMarksY() const { return m_tickMarksY; }
    double axisAnimTimeX() const { return m_axisAnimTimeX; }
    double axisAnimTimeY() const { return m_axisAnimTimeY; }
    double axisPenWidth() const { return m_axisPenWidth; }
    double tickLength() const { return m_tickLength; }
    int rangeLabelPixelSize() const { return m_rangeLabelPixelSize; }
    QString labelX() const { return m_labelX; }
    QString labelY() const { return m_labelY; }
    int labelPixelSize() const { return m_labelPixelSize; }
    QString fontName() const { return m_fontName; }
    int minLeftMargin() const { return m_minLeftMargin; }
    int minRightMargin() const { return m_minRightMargin; }
    int minTopMargin() const { return m_minTopMargin; }
    int minBottomMargin() const { return m_minBottomMargin; }
    int padding() const { return m_padding; }
    int sigFigsX() const { return m_sigFigsX; }
    int sigFigsY() const { return m_sigFigsY; }
    bool drawLabelX() const { return m_drawLabelX; }
    bool drawLabelY() const { return m_drawLabelY; }
    int updateInterval() const;
    bool selectionEnabled() const { return m_selectionEnabled; }
    double selectionStart() const { return m_selectionStart; }
    double selectionEnd() const { return m_selectionEnd; }
    QColor selectionColor() const { return m_selectionColor; }
    QString selectionStartLabel() const { return m_selectionStartLabel; }
    QString selectionEndLabel() const { return m_selectionEndLabel; }
    QStringList axisLabelsX() const { return m_axisLabelsX; }

    // True when a range (not just a cursor) is selected.
    bool hasRangeSelection() const;

    void paint(QPainter *painter) override;

    // Geometry shared with the subclasses and the tests.
    double sizeReference() const;
    double effectiveAxisPenWidth() const;
    double effectiveTickLength() const;
    int halfTickLength() const;
    QFont axisTitleFont() const;
    QFont rangeLabelFont() const;
    QString rangeLabelText(double value, int decimals) const;
    // Left, right, top, bottom space the labels need outside the plot rectangle.
    virtual std::array<int, 4> labelMargins() const;
    QRectF plotRect() const;
    // Whether the Y axis's two range labels fit one above the other beside a plot this high.
    bool rangeLabelsYFit(double plotHeight) const;
    QMatrix4x4 valueToPixelMap(const QRectF &rect) const;
    virtual double xValueAt(const QPointF &position) const;

public slots:
    void setMinX(double minX);
    void setMaxX(double maxX);
    void setMinY(double minY);
    void setMaxY(double maxY);
    void setTickMarksX(int tickMarksX);
    void setTickMarksY(int tickMarksY);
    void setAxisAnimTimeX(double axisAnimTimeX);
    void setAxisAnimTimeY(double axisAnimTimeY);
    void setAxisPenWidth(double axisPenWidth);
    void resetAxisPenWidth();
    void setTickLength(double tickLength);
    void resetTickLength();
    void setRangeLabelPixelSize(int rangeLabelPixelSize);
    void setLabelX(const QString &labelX);
    void setLabelY(const QString &labelY);
    void setLabelPixelSize(int labelPixelSize);
    void setFontName(const QString &fontName);
    void setMinLeftMargin(int minLeftMargin);
    void setMinRightMargin(int minRightMargin);
    void setMinTopMargin(int minTopMargin);
    void setMinBottomMargin(int minBottomMargin);
    void setPadding(int padding);
    void setSigFigsX(int sigFigsX);
    void setSigFigsY(int sigFigsY);
    void setDrawLabelX(bool drawLabelX);
    void setDrawLabelY(bool drawLabelY);
    void setUpdateInterval(int millis);
    void setSelectionEnabled(bool selectionEnabled);
    void setSelectionStart(double selectionStart);
    void setSelectionEnd(double selectionEnd);
    void setSelectionColor(const QColor &selectionColor);
    void setSelectionStartLabel(const QString &selectionStartLabel);
    void setSelectionEndLabel(const QString &selectionEndLabel);
    void setAxisLabelsX(const QStringList &axisLabelsX);
    void invalidateCache();

signals:
    void minXChanged(double minX);
    void maxXChanged(double maxX);
    void minYChanged(double minY);
    void maxYChanged(double maxY);
    void tickMarksXChanged(int tickMarksX);
    void tickMarksYChanged(int tickMarksY);
    void axisAnimTimeXChanged(double axisAnimTimeX);
    void axisAnimTimeYChanged(double axisAnimTimeY);
    void axisPenWidthChanged(double axisPenWidth);
    void tickLengthChanged(double tickLength);
    // A background rendering has finished and its image is the one the next paint shows.
    void backgroundRendered();
    void rangeLabelPixelSizeChanged(int rangeLabelPixelSize);
    void labelXChanged(const QString &labelX);
    void labelYChanged(const QString &labelY);
    void labelPixelSizeChanged(int labelPixelSize);
    void fontNameChanged(const QString &fontName);
    void minLeftMarginChanged(int minLeftMargin);
    void minRightMarginChanged(int minRightMargin);
    void minTopMarginChanged(int minTopMargin);
    void minBottomMarginChanged(int minBottomMargin);
    void paddingChanged(int padding);
    void sigFigsXChanged(int sigFigsX);
    void sigFigsYChanged(int sigFigsY);
    void drawLabelXChanged(bool drawLabelX);
    void drawLabelYChanged(bool drawLabelY);
    void updateIntervalChanged(int millis);
    void selectionEnabledChanged(bool selectionEnabled);
    void selectionStartChanged(double selectionStart);
    void selectionEndChanged(double selectionEnd);
    void selectionColorChanged(const QColor &selectionColor);
    void selectionStartLabelChanged(const QString &selectionStartLabel);
    void selectionEndLabelChanged(const QString &selectionEndLabel);
    void axisLabelsXChanged();

protected slots:
    void updateCursor();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hoverMoveEvent(QHoverEvent *event) override;
    void geometryChanged(const QRectF &newGeometry, const QRectF &oldGeometry) override;

    // Paints everything that goes into the cached image; runs on a pool thread, on the proxy.
    virtual void renderBackground(QPainter *painter);
    // A new, parentless, default-constructed item of the same class; the caller owns it.
    virtual GraphAxes *createBackgroundProxy() const;
    // Copies one property to the proxy by a faster path than the generic read and write, with the
    // same effect; returns false to leave it to the generic copy.
    virtual bool copyPropertyNatively(GraphAxes *proxy, const QMetaProperty &property) const;

    void drawSelection(QPainter *painter, const QRectF &rect);
    // The two halves of paint(), for a subclass that draws an overlay in between: the cached
    // image, then the start of a rendering when the cache is dirty (so that the rendering task
    // does not compete with the overlay for the memory bus).
    void paintCachedImage(QPainter *painter);
    void startRenderIfDirty();

    // Observers of the rendering pipeline (for subclasses and tests).
    bool isCacheDirty() const { return m_cacheDirty; }
    bool isRendering() const { return m_renderWatcher != nullptr; }
    QImage cachedImage() const { return m_cachedImage; }
    bool isSelectionDragging() const { return m_selectionDragging; }

private slots:
    void backgroundRenderFinished();

private:
    void startBackgroundRender();
    void copyPropertiesTo(GraphAxes *proxy) const;

    double m_minX = 0.0;
    double m_maxX = 1.0;
    double m_minY = 0.0;
    double m_maxY = 1.0;
    int m_tickMarksX = 0;
    int m_tickMarksY = 0;
    double m_axisAnimTimeX = 1.0;
    double m_axisAnimTimeY = 1.0;
    double m_axisPenWidth = -1.0;
    double m_tickLength = -1.0;
    int m_rangeLabelPixelSize = -1;
    QString m_labelX;
    QString m_labelY;
    int m_labelPixelSize = -1;
    QString m_fontName = QStringLiteral("Arial");
    int m_minLeftMargin = 0;
    int m_minRightMargin = 0;
    int m_minTopMargin = 0;
    int m_minBottomMargin = 0;
    int m_padding = 0;
    int m_sigFigsX = 1;
    int m_sigFigsY = 1;
    bool m_drawLabelX = true;
    bool m_drawLabelY = true;
    bool m_selectionEnabled = false;
    double m_selectionStart = NoSelection;
    double m_selectionEnd = NoSelection;
    QColor m_selectionColor = QColor(255, 180, 0, 140);
    QString m_selectionStartLabel;
    QString m_selectionEndLabel;
    QStringList m_axisLabelsX;

    bool m_cacheDirty = true;
    bool m_selectionDragging = false;
    QImage m_cachedImage;
    std::unique_ptr<QFutureWatcher<QImage>> m_renderWatcher;
    QTimer m_updateTimer;
};
