#include "imageitem.h"

#include "qmlresources.h"

#include <QPainter>

ImageItem::ImageItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    ensureQmlResources();
    m_image.load(QStringLiteral(":/qml/images/imagelogo_100.png"));
}

void ImageItem::setImage(QImage image)
{
    m_image = image;
    emit imageChanged();
    update();
}

void ImageItem::paint(QPainter* painter)
{
    const QRectF bounds = boundingRect();
    const int height = int(bounds.height());
    if (m_image.isNull() || height < 1)
        return;
    const QImage scaled = m_image.scaledToHeight(height, Qt::FastTransformation);
    // QRect::center() is the integer centre ((left + right) / 2 with right = width - 1). An image
    // wider than the item is drawn from the left edge rather than centred off-screen.
    QPointF offset = bounds.center() - QPointF(scaled.rect().center());
    offset.setX(qMax(0.0, offset.x()));
    offset.setY(qMax(0.0, offset.y()));
    painter->drawImage(offset, scaled);
}
