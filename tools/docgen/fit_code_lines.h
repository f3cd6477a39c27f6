#pragma once
// Code blocks keep their lines whole: a command broken over two lines would not run when typed as
// shown. FitCodeLines sets a line wider than the page smaller instead of letting it run off the
// page's edge.

class QPagedPaintDevice;
class QTextDocument;

namespace velmora {

void FitCodeLines(QTextDocument& doc, QPagedPaintDevice& device);

}  // namespace velmora
