#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "dialog/ColorControl.h"
#include "dialog/ComboNoWheel.h"
#include "dialog/CustomSlider.h"
#include "dialog/CurveCanvas.h"
#include "dialog/FileChooser.h"
#include "dialog/SliderControl.h"
#include "dialog/SpinBoxes.h"
#include "dialog/ToneCurveControl.h"
#include "dialog/ToneCurveFile.h"
#include "tests/dialog/ControlTestSupport.h"
#include "tests/support/MessageBoxCatcher.h"

namespace {

using CurveChannel = ToneCurve::enChannel;

// The form of a curve text: the channel's name, the number of points, four adjuster values with
// midtone first and contrast second, then an x and a y for each point. The identity has two
// points, 0 0 and 1 1, and all adjusters at 0. The index is the channel: master, red, green, blue.
const QString identityTexts[4] = {"RGBCurve: 2 0 0 0 0 0 0 1 1", "RedCurve: 2 0 0 0 0 0 0 1 1",
                                  "GreenCurve: 2 0 0 0 0 0 0 1 1", "BlueCurve: 2 0 0 0 0 0 0 1 1"};

// One entry for each reported value, the key's text and the curve joined by an equals sign, so
// that a failed comparison shows both.
QStringList Reported(const QSignalSpy& spy)
{
    QStringList out;
    for (const QList<QVariant>& call : spy) out << KvKeyText(call.at(0).toInt()) + "=" + call.at(1).toString();
    return out;
}

// Answers the file choosers with a name the test sets, and restores the platform's dialogs afterwards.
class ChosenFile {
public:
    // The handler captures this, so the object must stay in place while it is installed. It reads
    // the name at the time of the call, which lets a test choose a new one before each Save or
    // Load.
    ChosenFile()
    {
        previous = FileChooser::SetHandler(
            [this](FileChooser::Kind, QWidget*, const QString&, const QString&, const QString&) { return name; });
    }
    ~ChosenFile() { FileChooser::SetHandler(previous); }
    QString name;

private:
    FileChooser::Handler previous;
};

class ToneCurves : public ::testing::Test {
protected:
    // Has to come before the control, which takes its channels from the live filter when it is
    // built.
    LiveFilter live{1};  // Color Film: four channels
    ToneCurveControl control;
    QTemporaryDir folder;
    ChosenFile chosen;
};

TEST_F(ToneCurves, ResetSendsTheFourIdentityCurvesThenOneUndoStep)
{
    // Moves one channel off the identity; the reset must still report all four, in channel order.
    control.Curve().AddControlPoint(ToneCurve::CHANNEL_RED, 0.3f, ToneCurveControlPoint{0.6f});
    QStringList order;
    QObject::connect(&control, &ParameterControl::ValueChanged,
                     [&](int k, QVariant v) { order << KvKeyText(k) + "=" + v.toString(); });
    QObject::connect(&control, &ToneCurveControl::AddUndoStep, [&] { order << "undo"; });
    control.findChild<QPushButton*>("resetCurve")->click();
    EXPECT_EQ(order, (QStringList{"CErg=" + identityTexts[0], "CEre=" + identityTexts[1],
                                  "CEgr=" + identityTexts[2], "CEbl=" + identityTexts[3], "undo"}));
}

TEST_F(ToneCurves, AnAdjusterChangesOnlyTheCurrentChannel)
{
    control.setRedChannel();
    EXPECT_EQ(control.ChannelBox()->currentIndex(), 1);
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    // The slider counts in hundredths, so 50 is a contrast of 0.5, the second value after the
    // number of points.
    control.AdjusterSlider(0)->Slider()->setValue(50);  // Contrast
    EXPECT_EQ(Reported(values), QStringList{"CEre=RedCurve: 2 0 0.5 0 0 0 0 1 1"});
    EXPECT_FLOAT_EQ(control.Curve().contrast[1], 0.5f);

    // Shadows of 0 is the identity bend; 0.5 moves 0.43 to 0.57.
    control.AdjusterSlider(1)->Slider()->setValue(50);
    EXPECT_FALSE(control.Curve().shadowBend[1].identity);
    EXPECT_NEAR(control.Curve().shadowBend[1](0.43f), 0.57f, 1e-5);
    control.AdjusterSlider(1)->Slider()->setValue(0);
    // Back at 0 the bend must be marked as the identity again, not merely be close to it.
    EXPECT_TRUE(control.Curve().shadowBend[1].identity);
}

TEST_F(ToneCurves, PushedCurvesReplaceAChannelSilently)
{
    // Red is current while blue is pushed, so the sliders, which show the current channel, must
    // not follow.
    control.setRedChannel();
    control.AdjusterSlider(0)->Slider()->setValue(30);
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    control.SetValueWithKey(KvKey("CEbl"), QString("BlueCurve: 3 0 0.2 0 0 0 0 0.5 0.7 1 1"));
    // The text reads as three points, midtone 0, contrast 0.2, two more zeros, then the points 0
    // 0, 0.5 0.7 and 1 1.
    EXPECT_EQ(control.Curve().controlPoints[3].size(), 3u);
    EXPECT_FLOAT_EQ(control.Curve().contrast[3], 0.2f);
    EXPECT_EQ(control.AdjusterSlider(0)->SpinBox()->value(), 30);  // the red channel's slider stays
    // Texts the curve reader does not take leave the channel as it is.
    for (const char* bad : {"", "RedCurve: 2 0 0 0 0 0 0 1 1", "BlueCurve: 1 0 0 0 0 0.5 0.5", "BlueCurve: 0 0 0 0 0"})
        control.SetValueWithKey(KvKey("CEbl"), QString(bad));
    // Refused were an empty text, another channel's name, a single point and no points; a curve
    // needs at least two.
    EXPECT_EQ(control.Curve().controlPoints[3].size(), 3u);
    EXPECT_EQ(values.count(), 0);
}

TEST_F(ToneCurves, APressOnEmptySpaceAddsAPointUpToTwentyFive)
{
    control.show();
    CurveCanvas* canvas = control.Canvas();
    QSignalSpy undo(&control, SIGNAL(AddUndoStep()));
    // The plot spans pixels 2 to 258 of the canvas, so 130 is (130 - 2) / 256 = 0.5 on both axes.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(130, 130));
    // A reference into the control's own curve, so points added later show through it.
    const auto& points = control.Curve().controlPoints[0];
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points.count(0.5f), 1u);
    EXPECT_FLOAT_EQ(points.at(0.5f).y, 0.5f);
    // A new point becomes the selected one, which the fields then edit.
    EXPECT_FLOAT_EQ(control.Curve().selectedX[0], 0.5f);
    EXPECT_EQ(undo.count(), 1);

    // 22 points at 0.01 to 0.22 join the three at 0, 0.5 and 1 without sharing an x, which makes
    // 25. The press that follows would add the 26th.
    for (int i = 1; i <= 22; ++i)
        control.Curve().AddControlPoint(ToneCurve::CHANNEL_MASTER, i / 100.0f, ToneCurveControlPoint{0.1f});
    ASSERT_EQ(points.size(), 25u);
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(220, 40));
    EXPECT_EQ(points.size(), 25u);
}

TEST_F(ToneCurves, TheFieldsMoveTheSelectedPoint)
{
    control.show();
    // The press adds the point at 0.5 and selects it, which the field changes below rely on.
    QTest::mouseClick(control.Canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 130));
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    // The fields count in percent, and 150 is held to 100, a y of 1.0.
    control.Canvas()->changeOutput(150);
    EXPECT_FLOAT_EQ(control.Curve().controlPoints[0].at(0.5f).y, 1.0f);
    EXPECT_DOUBLE_EQ(control.OutputField()->value(), 100.0);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.last().at(1).toString(), "RGBCurve: 3 0 0 0 0 0 0 0.5 1 1 1");

    // An input taken by another point moves the selected point one percent on.
    control.Canvas()->changeInput(100);
    // Here that means downwards: the end point holds 1.00, so the moved point stops at 0.99. The
    // points are keyed by x, so two cannot share one.
    EXPECT_EQ(control.Curve().controlPoints[0].count(0.99f), 1u);
}

TEST_F(ToneCurves, GrayModeHasOneChannelAndNoGrayPicker)
{
    // Made before the second control, so that this one finds a one-channel filter. The fixture's
    // control was built earlier and keeps its four channels.
    LiveFilter blackAndWhite{0};
    ToneCurveControl gray;
    ASSERT_EQ(gray.ChannelBox()->count(), 1);
    EXPECT_EQ(gray.ChannelBox()->itemText(0), "Gray");
    EXPECT_FALSE(gray.PointPicker(0)->isEnabled());
    EXPECT_EQ(control.ChannelBox()->count(), 4);
}

TEST_F(ToneCurves, CurveFilesRoundTrip)
{
    // Changes both a point and an adjuster, so that the file has to carry the two kinds of value.
    control.Curve().AddControlPoint(ToneCurve::CHANNEL_GREEN, 0.25f, ToneCurveControlPoint{0.4f});
    control.Curve().midtone[2] = -0.3f;
    const FlattenedToneCurve saved = control.Curve().Flatten();
    // The extension is compared with its case: y.F1C does not count as having it and gets .f1c
    // added, just as a bare name does.
    chosen.name = folder.filePath("y.F1C");
    control.Save();
    EXPECT_TRUE(QFile::exists(folder.filePath("y.F1C.f1c")));
    chosen.name = folder.filePath("plain");
    control.Save();
    QFile plain(folder.filePath("plain.f1c"));
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(plain.readAll());
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\"")) << text.toStdString();
    EXPECT_FALSE(text.contains("encoding"));
    EXPECT_TRUE(text.contains("<channel index=\"2\">GreenCurve: 3 -0.3 0 0 0 0 0 0.25 0.4 1 1</channel>"))
        << text.toStdString();

    // The reset and the change of channel make sure that the curves found later come from the
    // file. The spies are set up afterwards, so the reset's own reports are not counted.
    control.Reset();
    control.setBlueChannel();
    QSignalSpy values(&control, &ParameterControl::ValueChanged);
    QSignalSpy undo(&control, SIGNAL(AddUndoStep()));
    chosen.name = folder.filePath("plain.f1c");
    control.Load();
    const FlattenedToneCurve loaded = control.Curve().Flatten();
    for (int c = 0; c < 4; ++c) EXPECT_EQ(loaded.GetCurveDataAsText(c), saved.GetCurveDataAsText(c));
    // Loading reports each channel once, master first, and then asks for a single undo step for
    // the whole file.
    ASSERT_EQ(values.count(), 4);
    EXPECT_EQ(KvKeyText(values.at(0).at(0).toInt()), "CErg");
    EXPECT_EQ(KvKeyText(values.at(3).at(0).toInt()), "CEbl");
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(ToneCurves, BadCurveFilesAreRefusedAndChangeNothing)
{
    auto channel = [](int i, const QString& text) {
        return QString("<channel index=\"%1\">%2</channel>").arg(i).arg(text);
    };
    // Holds channels 3, 2 and 1; each case adds what it needs for channel 0, or leaves it out.
    const QString all = channel(3, identityTexts[3]) + channel(2, identityTexts[2]) + channel(1, identityTexts[1]);
    struct Case {
        QString document;
        QString message;
    };
    // The other rows are a second root element, a single point, channel 1 given twice with 0
    // absent, and a text hidden behind an entity. The null document stands for a file that does
    // not exist.
    const Case cases[] = {
        {"<tone_curve>" + all + "</tone_curve>", "Error while parsing XML"},  // three channels
        {"<tone_curve>" + all + channel(0, identityTexts[0]) + "</tone_curve><tone_curve/>", "Error while parsing XML"},
        {"<tone_curve>" + all + channel(0, "") + "</tone_curve>", "Error while parsing XML"},  // no points
        {"<tone_curve>" + all + channel(0, "RGBCurve: 1 0 0 0 0 0.5 0.5") + "</tone_curve>",
         "Error while parsing XML"},
        {"<tone_curve>" + all + channel(1, identityTexts[1]) + "</tone_curve>", "Error while parsing XML"},
        {"<!DOCTYPE tone_curve [<!ENTITY c \"RGBCurve: 2 0 0 0 0 0 0 1 1\">]><tone_curve>" + all +
             channel(0, "&c;") + "</tone_curve>",
         "Error while parsing XML"},
        {QString(), "The file could not be opened"},
    };
    // A curve unlike the identity, so that a partly loaded file would show in the comparison.
    control.Curve().AddControlPoint(ToneCurve::CHANNEL_MASTER, 0.5f, ToneCurveControlPoint{0.8f});
    const QString before = control.Curve().Flatten().GetCurveDataAsText(0);
    for (const Case& c : cases) {
        const QString path = folder.filePath("bad.f1c");
        // Removes the previous case's file, so that the last case, which writes none, finds
        // nothing to open.
        QFile::remove(path);
        if (!c.document.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.document.toUtf8());
        }
        chosen.name = path;
        QSignalSpy values(&control, &ParameterControl::ValueChanged);
        // New for each case, so its count starts at 0; it has to be in place before Load shows the
        // message.
        MessageBoxCatcher boxes;
        control.Load();
        ASSERT_EQ(boxes.Count(), 1) << c.document.toStdString();
        EXPECT_EQ(boxes.boxes[0].title, "Silvane 3");
        EXPECT_EQ(boxes.boxes[0].text, c.message);
        EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(values.count(), 0);
        EXPECT_EQ(control.Curve().Flatten().GetCurveDataAsText(0), before);
    }
}

TEST_F(ToneCurves, AFileWithTheOtherRootAndChannelsInAnyOrderLoads)
{
    QString document = "<characteristic_curve>";
    for (int c = 3; c >= 0; --c)
        document += QString("<channel index=\"%1\">%2</channel>").arg(c).arg(c == 1 ? "RedCurve: 3 0 0 0 0 0 0 0.5 0.2 1 1"
                                                                                  : identityTexts[c]);
    document += "</characteristic_curve>";
    // The identity has two points in each channel, so a count of 3 can only come from the
    // document.
    FlattenedToneCurve flat = FlattenedToneCurve::Identity();
    ASSERT_TRUE(ToneCurveFile::Read(document.toUtf8(), flat));
    EXPECT_EQ(flat.count[1], 3);
    EXPECT_FLOAT_EQ(flat.points[1][1].y, 0.2f);
}

TEST_F(ToneCurves, AFailedSaveKeepsTheOldFile)
{
    const QString path = folder.filePath("old.f1c");
    {
        // The inner scope closes the file, which flushes it before Save runs and before it is
        // opened again.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    // A name inside a missing folder cannot be written.
    chosen.name = folder.filePath("missing/new.f1c");
    MessageBoxCatcher boxes;
    control.Save();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.boxes[0].text, "The file could not be written");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}

TEST_F(ToneCurves, TheCanvasDrawsTheCurrentCurve)
{
    // Tells whether a dark line passes within one pixel of p. The threshold of 100 lies well below
    // the grid's gray of 205, so a grid line alone does not count. The point has to be at least
    // one pixel inside the image.
    auto darkAt = [](const QImage& image, const QPoint& p) {
        // The antialiased two-pixel curve darkens one of the pixels around its path.
        int darkest = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) darkest = std::min(darkest, qGray(image.pixel(p + QPoint(dx, dy))));
        return darkest < 100;
    };
    control.show();
    QImage identity = control.Canvas()->grab().toImage();
    // The checks by pixel position below hold for this size alone.
    ASSERT_EQ(identity.size(), QSize(260, 260));
    EXPECT_EQ(identity.pixelColor(0, 0), QColor(Qt::black));                 // outer frame
    EXPECT_EQ(identity.pixelColor(65, 30), QColor(205, 205, 205));           // grid
    EXPECT_TRUE(darkAt(identity, CurveCanvas::PointPosition(0.75f, 0.75f)));  // on the diagonal
    EXPECT_FALSE(darkAt(identity, CurveCanvas::PointPosition(0.75f, 0.5f)));

    // An S curve leaves the diagonal: dark below it in the shadows and above it in the highlights.
    control.SetValueWithKey(KvKey("CErg"), QString("RGBCurve: 4 0 0 0 0 0 0 0.25 0.1 0.75 0.9 1 1"));
    QImage s = control.Canvas()->grab().toImage();
    ToneCurve& curve = control.Curve();
    // The expected height comes from the curve model, so the test compares the drawing with it and
    // does not repeat the interpolation. The diagonal at the same x must be empty, which shows
    // that the curve has left it.
    EXPECT_TRUE(darkAt(s, CurveCanvas::PointPosition(0.15f, curve.SampleRaw(ToneCurve::CHANNEL_MASTER, 0.15f))));
    EXPECT_FALSE(darkAt(s, CurveCanvas::PointPosition(0.15f, 0.15f)));
    EXPECT_TRUE(darkAt(s, CurveCanvas::PointPosition(0.8f, curve.SampleRaw(ToneCurve::CHANNEL_MASTER, 0.8f))));
    EXPECT_FALSE(darkAt(s, CurveCanvas::PointPosition(0.8f, 0.8f)));
    // The control points are white discs with a black outline.
    const QPoint point = CurveCanvas::PointPosition(0.25f, 0.1f);
    EXPECT_EQ(s.pixelColor(point), QColor(Qt::white));

    // The bars flip the orientation: the curve mirrors.
    CanvasBar::Pigment = true;
    // The flag is shared by all canvases, and PointPosition follows it as well, so the same call
    // now gives the mirrored place.
    QImage flipped = control.Canvas()->grab().toImage();
    EXPECT_TRUE(darkAt(flipped, CurveCanvas::PointPosition(0.8f, curve.SampleRaw(ToneCurve::CHANNEL_MASTER, 0.8f))));
    // The origin moves from the bottom left to the top right, two pixels inside the 260-pixel
    // canvas.
    EXPECT_EQ(CurveCanvas::PointPosition(0.0f, 0.0f), QPoint(258, 2));
    // Building a control sets the shared flag back, which also keeps it from reaching later tests.
    ToneCurveControl another;
    EXPECT_FALSE(CanvasBar::Pigment);
}

}  // namespace
