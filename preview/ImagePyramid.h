#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <boost/shared_ptr.hpp>
#include <vector>

#include "foundation/IntRect.h"
#include "image/Image.h"
#include "image/KvResult.h"
#include "preview/ImageResize.h"

// The 8-bit copy of the current image with successively halved copies of it, built one level at a time in the
// background on the global thread pool. A host adapter owns one, builds it when an image becomes current and
// serves its scaled reads from the level that getImage chooses, falling back to its own 8-bit copy while
// finishedLevels is 0. Lives on the GUI thread.
//
// The pyramid connects its own watcher; owners never connect it. To tear down: while watcher.isRunning(),
// watcher.cancel() and process events; then clear(). A cancelled level is never counted as finished.
class ImagePyramid : public QObject {
    Q_OBJECT
public:
    ImagePyramid();
    // Waits for a level still being built (owners normally tear the pyramid down first).
    ~ImagePyramid() override;

    // The number of levels for a source of these bounds: max(0, floor(log2 m) - 5) + 1, m the smaller side,
    // log2 in single precision.
    static int LevelCount(const IntRect& bounds);

    // Sets up the levels and starts building them without waiting: 0, or -108 / -1 with the pyramid cleared.
    // Level 0 is the source itself (shared, not copied). A build already under way is cleared first.
    KvResult initialize(boost::shared_ptr<Image<unsigned char>>& source);

    // The finished level to scale from for a target (0, 0, width, height): the number of whole halvings from
    // level 0's smaller side to the target's, limited to the finished levels; level 0 for a target that does
    // not lie inside level 0. Null when the pyramid is empty.
    boost::shared_ptr<Image<unsigned char>> getImage(IntRect& target);

    // Cancels and waits for a running level (processing events meanwhile), then empties the pyramid.
    void clear();

    // Whether a build is under way (levels remain to be built).
    bool IsBuilding() const { return building; }

    int finishedLevels = 0;  // levels ready; level 0 counts once a build has started
    std::vector<boost::shared_ptr<Image<unsigned char>>> levels;
    ImageResize::ScaleTileJobs<unsigned char> jobs;  // the tiles of the level being built
    QFuture<KvResult> future;
    QFutureWatcher<KvResult> watcher;

signals:
    void PyramidCompleted();

public slots:
    // Checks the level just built and starts the next one; does nothing unless a build waits for this level.
    void advancePyramid();

protected:
    // Starts the tiles that build `level` from the level before it; the future carries their reduced total.
    virtual QFuture<KvResult> StartLevel(size_t level);

private:
    // Starts levels from finishedLevels on until one runs in the background, the last is done, or one fails.
    void StartNextLevels();
    // Whether a finished level's total lets the build go on; clears the pyramid when it does not.
    bool Accept(const QFuture<KvResult>& done);

    bool building = false;
    bool awaiting = false;  // the watcher is set to the running level and its finished() has not been handled
};
