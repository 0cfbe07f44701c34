#pragma once

#include <QMetaType>
#include <memory>
#include <vector>

class RemoteFilesystemSession;

// A series of bin values handed from a revolution log to a bar graph; shared, never copied.
using DataSeriesVectorPtr = std::shared_ptr<std::vector<double>>;
// A session found on the logger's flash, passed between the filesystem worker and the UI.
using RemoteFilesystemSessionPtr = std::shared_ptr<RemoteFilesystemSession>;

static_assert(sizeof(DataSeriesVectorPtr) == 2 * sizeof(void *), "a shared pointer is two words");

Q_DECLARE_METATYPE(DataSeriesVectorPtr)
Q_DECLARE_METATYPE(RemoteFilesystemSessionPtr)
