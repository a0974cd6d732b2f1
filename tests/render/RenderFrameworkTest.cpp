/*
 * Checks how a render stage splits its output into tasks and how the tasks share the output's
 * memory. A stage's DivideIntoTasks calls DivideIntoSquares, which hands a task a view of its
 * square; the view has the square's bounds and points into the parent image, so what a task writes
 * lands in the output with no copying. SquareStage and SquareTask are a minimal stage and task
 * that exercise this path. The last tests cover the progress sink of a task and the defaults of
 * the base classes.
 */
#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <vector>

#include "render/FinalRendering.h"
#include "render/RenderPipeline.h"
#include "render/RenderStage.h"
#include "tests/support/CountingHostMemory.h"

namespace {

// Declared ahead because the stage names the task type while the task's constructor takes the
// stage.
template <typename T>
class SquareTask;

// A stage whose tasks are squares of the output.
template <typename T>
class SquareStage : public RenderStage<T> {
public:
    std::vector<boost::shared_ptr<RenderStageTask<T>>> DivideIntoTasks(int n, RenderParameters<T>* p) override
    {
        return DivideIntoSquares<T, SquareStage<T>, SquareTask<T>>(n, p, this);
    }
};

template <typename T>
class SquareTask : public TileRenderStageTask<T> {
public:
    SquareTask(SquareStage<T>* stage, RenderParameters<T>* parameters) : TileRenderStageTask<T>(stage, parameters) {}
    // Writes its own coordinates into its view.
    void Process() override
    {
        // A task has no view when its square is empty or the stage has no output at all.
        if (!this->output) return;
        // The bounds are in the output's own coordinates, so squares written by separate tasks
        // join into one pattern, with values from 0 to 99.
        const IntRect b = this->output->Bounds();
        for (int y = b.top; y < b.bottom; ++y)
            for (int x = b.left; x < b.right; ++x) this->output->PixelAt(x, y)[0] = static_cast<T>((x + y) % 100);
    }
};

template <typename T>
class Sizes : public ::testing::Test {};
using SampleTypes = ::testing::Types<unsigned char, unsigned short, float>;
TYPED_TEST_SUITE(Sizes, SampleTypes);

TYPED_TEST(Sizes, NullOutputGivesOneTaskWithoutAView)
{
    using T = TypeParam;
    SquareStage<T> stage;
    RenderParameters<T> p;
    // The number of pieces has no effect without an output: the stage still gets one task, so its
    // Process can run once.
    for (int n : {1, 4, 15}) {
        const auto tasks = stage.DivideIntoTasks(n, &p);
        ASSERT_EQ(tasks.size(), 1u);
        auto* task = dynamic_cast<SquareTask<T>*>(tasks[0].get());
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->output, nullptr);
        EXPECT_EQ(task->stage, &stage);
        EXPECT_EQ(task->parameters, &p);
        EXPECT_EQ(task->Progress(), nullptr);
    }
}

TYPED_TEST(Sizes, OneSquareCoversTheWholeOutput)
{
    using T = TypeParam;
    SquareStage<T> stage;
    RenderParameters<T> p;
    // The origin is not at zero, so a view addressed from 0, 0 rather than from the image's corner
    // would miss the data pointer.
    p.output = boost::make_shared<Image<T>>(PixelOrganization::RGBA(), IntRect(10, 20, 73, 41));
    const auto tasks = stage.DivideIntoTasks(1, &p);
    ASSERT_EQ(tasks.size(), 1u);
    const auto& view = static_cast<SquareTask<T>*>(tasks[0].get())->output;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Bounds(), p.output->Bounds());
    EXPECT_EQ(view->buffer.rowBytes, p.output->buffer.rowBytes);
    EXPECT_EQ(view->buffer.data, p.output->buffer.data);
    EXPECT_FALSE(view->buffer.ownsData);
}

TYPED_TEST(Sizes, ViewOfASquareOverItsParent)
{
    using T = TypeParam;
    RenderParameters<T> p;
    p.output = boost::make_shared<Image<T>>(PixelOrganization::RGB(), IntRect(0, 0, 1000, 1000));
    // Right and bottom are exclusive: the square is 50 by 60 pixels and (149, 259) is its last
    // one.
    const IntRect q(100, 200, 150, 260);
    const boost::shared_ptr<Image<T>> view = MakeSquareView(p.output, q);
    const Image<T>& o = *p.output;
    EXPECT_EQ(view->Bounds(), q);
    // Steps count samples, not bytes. If a row held exactly 1000 * 3 samples, the view would start
    // 200 * 3000 + 100 * 3 = 600300 samples in; reading rowStep from the image keeps the check
    // right for longer rows too.
    EXPECT_EQ(reinterpret_cast<T*>(view->buffer.data),
              reinterpret_cast<T*>(o.buffer.data) + (200 * o.rowStep + 100 * o.pixelStep));
    EXPECT_EQ(view->buffer.data, o.buffer.PixelAddress(100, 200));
    EXPECT_EQ(view->buffer.rowBytes, o.buffer.rowBytes);
    EXPECT_EQ(view->buffer.bytesPerSample, static_cast<int>(sizeof(T)));
    EXPECT_EQ(view->buffer.channels, 3);
    EXPECT_EQ(view->buffer.pixelBytes, 3 * static_cast<int>(sizeof(T)));
    EXPECT_EQ(view->pixelStep, 3);
    // The view keeps the parent's row step, not 50 * 3: moving down one row has to skip the pixels
    // beside the square.
    EXPECT_EQ(view->rowStep, o.rowStep);
    EXPECT_EQ(view->rowPlusPixelStep, o.rowStep + 3);
    EXPECT_EQ(view->buffer.rowStep, o.buffer.rowBytes / static_cast<int>(sizeof(T)));
    EXPECT_EQ(view->channelsUsed, 3);
    EXPECT_FALSE(view->buffer.ownsData);
    // Writing through the view writes the parent's pixel of the same coordinates.
    view->PixelAt(149, 259)[2] = T(7);
    EXPECT_EQ(o.PixelAt(149, 259)[2], T(7));
}

TEST(DivideIntoSquares, TasksTileTheOutputAndWriteIntoIt)
{
    SquareStage<unsigned char> stage;
    RenderParameters<unsigned char> p;
    const IntRect bounds(3, 5, 203, 125);
    p.output = boost::make_shared<Image<unsigned char>>(PixelOrganization::Gray(), bounds);
    // The fill of 255 cannot come from a task, whose values stop at 99, so a pixel that no square
    // covers is found below.
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x) p.output->PixelAt(x, y)[0] = 255;
    const auto tasks = stage.DivideIntoTasks(6, &p);
    const std::vector<IntRect> squares = bounds.DivideIntoSquares(6);
    ASSERT_EQ(tasks.size(), squares.size());
    for (size_t i = 0; i < tasks.size(); ++i) {
        const auto& view = static_cast<SquareTask<unsigned char>*>(tasks[i].get())->output;
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->Bounds(), squares[i]);
        tasks[i]->Process();
    }
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x) ASSERT_EQ(p.output->PixelAt(x, y)[0], (x + y) % 100);
}

TEST(DivideIntoSquares, EmptySquaresStillYieldTasksWithoutViews)
{
    SquareStage<unsigned short> stage;
    RenderParameters<unsigned short> p;
    // Two pixels cannot fill five pieces, so some squares are empty. They keep their tasks, which
    // leaves task i matched with square i.
    p.output = boost::make_shared<Image<unsigned short>>(PixelOrganization::RGB(), IntRect(0, 0, 2, 1));
    const auto squares = p.output->Bounds().DivideIntoSquares(5);
    const auto tasks = stage.DivideIntoTasks(5, &p);
    ASSERT_EQ(tasks.size(), squares.size());
    int withView = 0, without = 0;
    for (size_t i = 0; i < tasks.size(); ++i) {
        const auto& view = static_cast<SquareTask<unsigned short>*>(tasks[i].get())->output;
        if (squares[i].IsEmpty()) {
            EXPECT_EQ(view, nullptr);
            ++without;
        } else {
            EXPECT_NE(view, nullptr);
            ++withView;
        }
    }
    EXPECT_GT(without, 0);
    EXPECT_GT(withView, 0);
}

TEST(DivideIntoSquares, NoPieceCountStillRendersTheOutput)
{
    SquareStage<unsigned char> stage;
    RenderParameters<unsigned char> p;
    p.output = boost::make_shared<Image<unsigned char>>(PixelOrganization::Gray(), IntRect(0, 0, 10, 10));
    // Zero pieces falls back to one task over the whole output instead of no work.
    const auto tasks = stage.DivideIntoTasks(0, &p);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(static_cast<SquareTask<unsigned char>*>(tasks[0].get())->output->Bounds(), IntRect(0, 0, 10, 10));
}

TEST(DivideIntoSquares, ReleasingTasksLeavesTheOutputMemory)
{
    // The counters are shared between tests, so they start afresh here; the scopes below then end
    // the tasks first and the output after them.
    TestMemory::Reset();
    {
        SquareStage<unsigned char> stage;
        RenderParameters<unsigned char> p;
        p.output = boost::make_shared<Image<unsigned char>>(PixelOrganization::Gray(), IntRect(0, 0, 64, 64));
        p.output->PixelAt(0, 0)[0] = 42;
        {
            auto tasks = stage.DivideIntoTasks(4, &p);
            EXPECT_EQ(TestMemory::Get().mallocCalls, 1u);  // views copy nothing
        }
        EXPECT_EQ(TestMemory::Get().freeCalls, 0u);
        EXPECT_EQ(p.output->PixelAt(0, 0)[0], 42);
    }
    EXPECT_EQ(TestMemory::Get().liveBlocks, 0u);
}

TEST(DivideIntoSquares, AViewKeepsItsParentAlive)
{
    TestMemory::Reset();
    boost::shared_ptr<Image<unsigned char>> view;
    {
        auto parent = boost::make_shared<Image<unsigned char>>(PixelOrganization::Gray(), IntRect(0, 0, 8, 8));
        // The view does not own the pixels, so it has to hold on to its parent: the one live block
        // goes only when the view is reset.
        view = MakeSquareView(parent, IntRect(2, 2, 4, 4));
    }
    EXPECT_EQ(TestMemory::Get().liveBlocks, 1u);
    view->PixelAt(3, 3)[0] = 1;
    view.reset();
    EXPECT_EQ(TestMemory::Get().liveBlocks, 0u);
}

struct CountingSink : ProgressUpdateSink {
    explicit CountingSink(int* d) : destroyed(d) {}
    ~CountingSink() override { ++*destroyed; }
    void Update(double) override {}
    int* destroyed;
};

TEST(RenderStageTask, SetProgressReleasesTheOldSink)
{
    int destroyed = 0;
    RenderStageTask<float> task(nullptr, nullptr);
    task.SetProgress(boost::shared_ptr<ProgressUpdateSink>(new CountingSink(&destroyed)));
    EXPECT_NE(task.Progress(), nullptr);
    task.SetProgress(boost::shared_ptr<ProgressUpdateSink>(new CountingSink(&destroyed)));
    // Only the first sink has gone; the task still holds the second.
    EXPECT_EQ(destroyed, 1);
    task.Process();  // the base does nothing
}

TEST(RenderStage, BaseAnswers)
{
    // SquareStage overrides nothing but DivideIntoTasks, so these answers come from the base
    // stage.
    SquareStage<float> stage;
    RenderParameters<float> p;
    EXPECT_EQ(stage.StageProgress(&p), 1.0);
    IntRect input;
    Vector2<int> layerSize(100, 100);
    stage.InputAreaDesired(IntRect(0, 0, 50, 50), IntRect(0, 0, 100, 100), &p, layerSize, input);
    EXPECT_TRUE(input.IsEmpty());
    EXPECT_EQ(input, IntRect(0, 0, 0, 0));
}

TEST(RenderPipeline, BaseBlocksAreThousandPixelSquares)
{
    RenderPipeline<unsigned char> pipeline(nullptr);
    const std::vector<IntRect> blocks = pipeline.DivideIntoBlocks(IntRect(0, 0, 2500, 1200));
    // 2500 pixels need three columns and 1200 need two rows at 1000 per side, hence 6 blocks.
    ASSERT_EQ(blocks.size(), 6u);
    EXPECT_EQ(blocks, IntRect(0, 0, 2500, 1200).DivideIntoBlocks(1000));
    for (const IntRect& b : blocks) {
        EXPECT_LE(b.Width(), 1000);
        EXPECT_LE(b.Height(), 1000);
    }
    RenderPipeline<float> floats(nullptr);
    EXPECT_EQ(floats.DivideIntoBlocks(IntRect(0, 0, 10, 10)).size(), 1u);
}

TEST(RenderParameters, StartsEmpty)
{
    const RenderParameters<unsigned short> p;
    EXPECT_EQ(p.input, nullptr);
    EXPECT_EQ(p.output, nullptr);
    EXPECT_EQ(p.mask, nullptr);
    EXPECT_EQ(p.fullResolutionMask, nullptr);
    EXPECT_EQ(p.parameters, nullptr);
    EXPECT_EQ(p.abortTester, nullptr);
    EXPECT_EQ(p.scale, 1.0);
    EXPECT_FALSE(p.preview);
}

}  // namespace
