// Which files the bin takes: what the clip node opens with a picture or a
// sound, what an edit-list reader reads, and folders that hold an image
// sequence (which stand for their first image). Shared by drops and the
// bin panel's import.
#pragma once

#include <QFileInfo>
#include <QString>

class StreamsData;

namespace QMR {

// The folder's first ".dpx", ".tga" or ".bmp" file by name (any case;
// readable files, no links) as a path; empty when there is none or the
// folder does not exist.
QString firstSequenceImageInFolder(const QString& folder);

// The description of the first file type of a features record whose
// extension (a "." put in front where it has none) is the given one
// ("." included), ignoring case; empty when none is.
QString fileTypeDescription(StreamsData& features, int countProperty, int extensionProperty, int descriptionProperty,
                            const QString& extension);
// The edit-list readers' description of that extension, or empty.
QString editListType(const QString& extension);

// Whether the bin takes the file; a sequence folder moves info to its
// first image. FIFOs, sockets and devices are refused unopened.
bool isAcceptedMediaFile(QFileInfo& info);

}  // namespace QMR
