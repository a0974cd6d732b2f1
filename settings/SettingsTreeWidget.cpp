/*
 * Shows the setting files of one folder as a two-level tree and lets the user load, save, edit,
 * delete, export, mail and drag them. One instance serves the user folder and one the factory
 * folder; static pointers let each find the other, so that a selection in one clears the other. A
 * selection runs through NewItemSelected, which loads the file into pGenFilter. Saving, editing
 * and dropping write the file first, then update the rows, then request the new selection through
 * a short timer that ends in SelectASetting. Removed rows are parked rather than deleted, because
 * callers may still hold them.
 */
#include "settings/SettingsTreeWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QContextMenuEvent>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QSaveFile>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#include "dialog/FileChooser.h"
#include "framework/BaseGraphicsApplication.h"
#include "framework/Filter.h"
#include "framework/GeneralFilter.h"
#include "framework/PreferenceKeys.h"
#include "framework/SettingFileNames.h"
#include "framework/XMLSettingReader.h"
#include "framework/XMLSettingWriter.h"
#include "platform/mail/Mail.h"
#include "settings/EditSettingsDlg.h"

namespace {

// The first three keys hold one plain text each; the next three hold a map from locale name to
// text, as UpdateSettingName fills it; the last holds a bool that UseSettingsFromFile sets.
const int kName = KvKey("SEna");
const int kCategory = KvKey("SEca");
const int kDescription = KvKey("SEde");
const int kNames = KvKey("SEls");
const int kCategories = KvKey("SElc");
const int kDescriptions = KvKey("SEld");
const int kFromUser = KvKey("SEus");

// Items sort by their text in code-unit order, case-sensitively, whatever the view's sort column.
class SettingItem : public QTreeWidgetItem {
public:
    bool operator<(const QTreeWidgetItem& other) const override { return text(0) < other.text(0); }
};

// Having children is the one mark of a category, and an emptied one would pass for a setting.
// Hence RemoveItem takes out empty parents, and AddNewItem adds the child before it places a new
// parent. Null gives false, so callers test for null themselves.
bool IsCategory(const QTreeWidgetItem* item) { return item && item->childCount() > 0; }

QString ItemPath(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toString(); }

QString ItemCategory(const QTreeWidgetItem* item) { return item->parent() ? item->parent()->text(0) : QString(); }

// A question without icon whose default is Yes; true unless the answer was No.
bool AskYesNo(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, BaseGraphicsApplication::GetProductName(), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() != QMessageBox::No;
}

QString CurrentLocale() { return QLocale().name(); }

QString FilterName()
{
    return pGenFilter && pGenFilter->filter ? pGenFilter->filter->GetInternalFilterName() : QString();
}

}  // namespace

// Set by the constructor of each kind and cleared by the destructor; either can be null while the
// other tree exists.
SettingsTreeWidget* SettingsTreeWidget::theUserTree = nullptr;
SettingsTreeWidget* SettingsTreeWidget::theFactoryTree = nullptr;

// Folder and filter name have to be known before PopulateList uses them. The selection signal is
// connected last, so filling the tree loads no setting.
SettingsTreeWidget::SettingsTreeWidget(SettingsType type_) : QTreeWidget(nullptr), type(type_)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    internalFilterName = FilterName();
    if (type == UserSettings) {
        setObjectName(QStringLiteral("userSettingsTree"));
        folder = (pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString()) + "/" + internalFilterName;
        // Only the user folder is created; a missing factory folder just leaves that tree empty.
        QDir().mkpath(folder);
        setHeaderLabel(tr("User Settings"));
        theUserTree = this;
        // Drops arrive at the viewport.
        setAcceptDrops(true);
        viewport()->setAcceptDrops(true);
    } else {
        setObjectName(QStringLiteral("factorySettingsTree"));
        folder = (pGenFilter ? pGenFilter->GetFactorySettingsFolderPath() : QString()) + "/" + internalFilterName;
        setHeaderLabel(tr("Factory Settings"));
        theFactoryTree = this;
    }
    PopulateList();
    connect(this, &QTreeWidget::itemSelectionChanged, this, &SettingsTreeWidget::NewItemSelected);
}

SettingsTreeWidget* SettingsTreeWidget::OtherTree() const { return this == theUserTree ? theFactoryTree : theUserTree; }

// Rebuilds the tree from disk: settings without a category first, then the categories, both
// ascending. Returns false and leaves the tree empty when the folder is missing.
bool SettingsTreeWidget::PopulateList()
{
    clear();
    FreeParked();
    const QDir dir(folder, QStringLiteral("*.f1s"), QDir::Name, QDir::Files);
    if (!dir.exists()) return false;
    QMap<QString, QTreeWidgetItem*> categories;
    XMLSettingReader reader;
    for (const QString& entry : dir.entryList()) {
        const QString path = dir.absolutePath() + "/" + entry;
        QString name, category, description;
        if (!reader.ValidateSettingInFile(path, internalFilterName, name, category, description)) continue;
        auto* item = new SettingItem;
        item->setText(0, name);
        item->setData(0, Qt::UserRole, path);
        item->setToolTip(0, description.isEmpty() ? name : WrapDescription(description));
        if (category.isEmpty()) {
            addTopLevelItem(item);
        } else {
            // The reference is the map's own slot. operator[] makes it null for a new category,
            // and assigning through it keeps the parent for the next file of that category.
            QTreeWidgetItem*& parent = categories[category];
            if (!parent) {
                parent = new SettingItem;
                parent->setText(0, category);
            }
            parent->addChild(item);
        }
    }
    // Sorted while only plain settings are in the tree. Done after the categories were added, it
    // would mix the two: a setting Zoom has to stay ahead of a category Art.
    sortItems(0, Qt::AscendingOrder);
    // QMap keeps its keys in ascending QString order.
    for (auto it = categories.begin(); it != categories.end(); ++it) {
        addTopLevelItem(it.value());
        it.value()->sortChildren(0, Qt::AscendingOrder);
    }
    return true;
}

// Breaks a long tooltip at spaces. A line ends after the word that takes it past 40 characters,
// its trailing space counted: with nine-letter words the fourth reaches 40, the fifth 50, and the
// break follows the fifth. Texts under 40 characters come back unchanged.
QString SettingsTreeWidget::WrapDescription(const QString& text)
{
    if (text.size() < 40) return text;
    QString result;
    int lineStart = 0;
    for (const QString& part : text.split(QLatin1Char(' '), Qt::KeepEmptyParts)) {
        result += part;
        if (part.contains(QLatin1Char('\n'))) lineStart = result.size();
        result += QLatin1Char(' ');
        if (result.size() - lineStart > 40) {
            result += QLatin1Char('\n');
            lineStart = result.size();
        }
    }
    return result;
}

QTreeWidgetItem* SettingsTreeWidget::AddNewItem(const QString& name, const QString& category, const QString& path,
                                                const QString& description)
{
    QTreeWidgetItem* parent = nullptr;
    bool parentIsNew = false;
    if (!category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = topLevelItem(i);
            // A top-level setting may bear the same text as the category, so both are tested.
            if (top->text(0) == category && IsCategory(top)) {
                parent = top;
                break;
            }
        }
        if (!parent) {
            parent = new SettingItem;
            parent->setText(0, category);
            parentIsNew = true;
        }
    }
    auto* item = new SettingItem;
    item->setText(0, name);
    item->setData(0, Qt::UserRole, path);
    item->setToolTip(0, description.isEmpty() ? name : WrapDescription(description));
    if (parent) {
        // The child goes in before the parent is placed, since InsertTopLevelItemInOrder sees a
        // childless item as a setting.
        parent->insertChild(0, item);
        if (parentIsNew) InsertTopLevelItemInOrder(parent);
        parent->setExpanded(true);
        parent->sortChildren(0, Qt::AscendingOrder);
    } else {
        InsertTopLevelItemInOrder(item);
    }
    return item;
}

// Keeps the order made by PopulateList. With Blur, Glow, category Art and category Warm, setting
// Soft stops at Art and goes in at 2; category Mood passes Art, stops at Warm and goes in at 3.
// Without a stop the item goes to the end.
void SettingsTreeWidget::InsertTopLevelItemInOrder(QTreeWidgetItem* p)
{
    const bool category = IsCategory(p);
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        const bool stop = category ? (IsCategory(top) && top->text(0) > p->text(0))
                                   : (IsCategory(top) || top->text(0) > p->text(0));
        if (stop) {
            insertTopLevelItem(i, p);
            return;
        }
    }
    addTopLevelItem(p);
}

// Takes the row out, and its category with it when that was the last child. An item already taken
// out has neither a parent nor a top-level index, so a second call does nothing.
void SettingsTreeWidget::RemoveItem(QTreeWidgetItem* item)
{
    if (!item) return;
    if (QTreeWidgetItem* parent = item->parent()) {
        parent->removeChild(item);
        Park(item);
        if (parent->childCount() == 0) {
            const int index = indexOfTopLevelItem(parent);
            if (index >= 0) Park(takeTopLevelItem(index));
        }
    } else {
        const int index = indexOfTopLevelItem(item);
        if (index >= 0) Park(takeTopLevelItem(index));
    }
}

// Taken-out items stay alive while the operation that took them out may still use them; they go when the tree
// is rebuilt or destroyed.
void SettingsTreeWidget::Park(QTreeWidgetItem* item)
{
    if (item && !parked.contains(item)) parked.push_back(item);
}

void SettingsTreeWidget::FreeParked()
{
    // An item that has a tree or a parent again belongs to that owner and is not deleted here.
    for (QTreeWidgetItem* item : parked)
        if (!item->treeWidget() && !item->parent()) delete item;
    parked.clear();
}

SettingsTreeWidget::~SettingsTreeWidget()
{
    FreeParked();
    // A newer tree may have taken the pointer over, so it is cleared only when it still points
    // here.
    if (theUserTree == this) theUserTree = nullptr;
    if (theFactoryTree == this) theFactoryTree = nullptr;
}

// Clears the way for a row about to be added under the same category and name; finding none is no
// error.
void SettingsTreeWidget::RemoveItem(const QString& category, const QString& name)
{
    if (category.isEmpty()) {
        for (int i = 0; i < topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = topLevelItem(i);
            if (top->text(0) == name && !IsCategory(top)) {
                Park(takeTopLevelItem(i));
                return;
            }
        }
        return;
    }
    QList<QTreeWidgetItem*> matches;
    // MatchFixedString ignores case, so the search can find several categories; the removal goes
    // ahead only when exactly one is left.
    for (QTreeWidgetItem* found : findItems(category, Qt::MatchFixedString, 0))
        if (IsCategory(found)) matches << found;
    if (matches.size() != 1) return;
    QTreeWidgetItem* parent = matches.front();
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name) {
            RemoveItem(parent->child(i));
            return;
        }
    }
}

void SettingsTreeWidget::SelectSetting(const QString& category, const QString& name, bool load, bool clear)
{
    StartDeferredSelection(category, name, load, clear);
}

// Puts the selection off by 10 ms, so it runs from the event loop once the calling handler is
// done. There is one pending request: a second call before the timer fires replaces the first.
void SettingsTreeWidget::StartDeferredSelection(const QString& category, const QString& name, bool load, bool clear)
{
    pendingCategory = category;
    pendingName = name;
    loadOnSelect = load;
    clearAfterSelect = clear;
    QTimer::singleShot(10, this, &SettingsTreeWidget::SelectASetting);
}

void SettingsTreeWidget::SelectASetting()
{
    if (pendingCategory.isEmpty() && pendingName.isEmpty()) return;
    // Selects the item and lets NewItemSelected do the loading. With loading off, skipNextLoad
    // holds that back and the filter merely receives the name and category.
    auto choose = [this](QTreeWidgetItem* item) {
        skipNextLoad = !loadOnSelect;
        if (!loadOnSelect && pGenFilter) {
            pGenFilter->parameters.SetParameter(kName, pendingName);
            pGenFilter->parameters.SetParameter(kCategory, pendingCategory);
        }
        // An item that is already current changes no selection, so nothing would consume the flag.
        if (currentItem() == item && item->isSelected()) skipNextLoad = false;
        setCurrentItem(item);
        scrollToItem(item, QAbstractItemView::PositionAtCenter);
        if (clearAfterSelect) setCurrentItem(nullptr);
    };
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        if (top->text(0) == pendingCategory) {
            for (int c = 0; c < top->childCount(); ++c) {
                if (top->child(c)->text(0) == pendingName) {
                    choose(top->child(c));
                    return;
                }
            }
        } else if (pendingCategory.isEmpty() && top->text(0) == pendingName) {
            choose(top);
            return;
        }
    }
    pendingCategory.clear();
    pendingName.clear();
}

void SettingsTreeWidget::NewItemSelected()
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    // An empty selection comes from setCurrentItem(nullptr), including the call below on the other
    // tree. Returning here keeps the two trees from clearing each other in turn.
    if (selected.isEmpty()) return;
    QTreeWidgetItem* item = selected.front();
    if (IsCategory(item)) return;
    const QString path = ItemPath(item);
    if (!skipNextLoad) {
        UseSettingsFromFile(path);
        emit AddUndoStep();
    }
    skipNextLoad = false;
    if (SettingsTreeWidget* other = OtherTree()) other->setCurrentItem(nullptr);
}

bool SettingsTreeWidget::UseSettingsFromFile(const QString& path)
{
    FilterParametersMap map;
    // If the file cannot be read, the current parameters stay. Otherwise the map is marked with
    // the kind of tree it came from before the filter gets it.
    if (XMLSettingReader().ReadSettingsFromFile(path, map)) {
        map.SetParameter(kFromUser, type == UserSettings);
        if (pGenFilter) pGenFilter->UseTheseParameters(map);
    }
    return true;
}

bool SettingsTreeWidget::ANodeIsSelected() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return !selected.isEmpty() && !IsCategory(selected.front());
}

void SettingsTreeWidget::movetoNextSetting() { Step(true); }
void SettingsTreeWidget::movetoPreviousSetting() { Step(false); }

// Moves the selection by one setting in whichever tree has one, this one first; making it current
// loads it through NewItemSelected. With Blur, category Art holding A and B, and category Warm
// holding C, next from B gives C and previous from A gives Blur. At either end topLevelItem gives
// null and nothing happens.
void SettingsTreeWidget::Step(bool next)
{
    SettingsTreeWidget* tree = nullptr;
    if (ANodeIsSelected())
        tree = this;
    else if (OtherTree() && OtherTree()->ANodeIsSelected())
        tree = OtherTree();
    if (!tree) return;
    QTreeWidgetItem* current = tree->currentItem();
    if (!current) return;
    QTreeWidgetItem* found = nullptr;
    QTreeWidgetItem* top = current;
    if (QTreeWidgetItem* parent = current->parent()) {
        const int index = parent->indexOfChild(current);
        if (next && index + 1 < parent->childCount()) found = parent->child(index + 1);
        if (!next && index > 0) found = parent->child(index - 1);
        top = parent;
    }
    if (!found) {
        const int index = tree->indexOfTopLevelItem(top);
        QTreeWidgetItem* neighbour = tree->topLevelItem(next ? index + 1 : index - 1);
        if (neighbour) {
            if (IsCategory(neighbour))
                found = neighbour->child(next ? 0 : neighbour->childCount() - 1);
            else if (!(next && current->parent()))  // the last child of a category stops at a setting item
                found = neighbour;
        }
    }
    if (found) tree->setCurrentItem(found);
}

// ---- user setting files

QString SettingsTreeWidget::PathFromCategoryAndName(const FilterParametersMap&, const QString& category,
                                                    const QString& name) const
{
    // The file name comes from category and name together, so a change of either can give another
    // path. The result lies in the user folder even for a map read from a factory file.
    const QString user = pGenFilter ? pGenFilter->GetUserSettingsFolderPath() : QString();
    return user + "/" + internalFilterName + "/" + SettingFileName(category, name);
}

bool SettingsTreeWidget::CanReplace(const QString& path, const QString& name)
{
    if (!QFileInfo::exists(path)) return true;
    return AskYesNo(this,
                    tr(" '%1' already exists. Would you like to replace it? This operation cannot be undone.").arg(name));
}

bool SettingsTreeWidget::TryToDeleteFile(const QString& path)
{
    if (!QFileInfo::exists(path)) return true;
    if (QFile::remove(path)) return true;
    Message(QMessageBox::Critical, tr("The file '%1' could not be deleted.\n Please make sure it is writable and that "
                                      "is not opened by another process.")
                                       .arg(path));
    return false;
}

void SettingsTreeWidget::Message(int icon, const QString& text)
{
    QMessageBox box(static_cast<QMessageBox::Icon>(icon), BaseGraphicsApplication::GetProductName(), text,
                    QMessageBox::Ok, this);
    box.exec();
}

bool SettingsTreeWidget::GetSettingNameAndCategory(QString& name, QString& category, QString& description)
{
    QStringList categories;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (IsCategory(topLevelItem(i))) categories << topLevelItem(i)->text(0);
    std::sort(categories.begin(), categories.end());
    EditSettingsDlg dialog(this, name, category, categories, description);
    // The arguments go in as the dialog's start values and are overwritten only after OK; on
    // Cancel the caller's texts stay as they were.
    if (dialog.exec() != QDialog::Accepted) return false;
    if (dialog.noneButton->isChecked())
        category = QString();
    else if (dialog.existingButton->isChecked())
        category = dialog.categoryBox->currentText();
    else if (dialog.newButton->isChecked())
        category = dialog.newCategoryField->text();
    else
        category = QString();
    name = dialog.nameField->text();
    description = dialog.descriptionField->toPlainText().trimmed();
    return true;
}

// Writes the three texts twice, as plain values and under the current locale. Entries of other
// locales stay: a names map holding de_DE gains en_US when saved under that locale.
void SettingsTreeWidget::UpdateSettingName(FilterParametersMap& map, const QString& name, const QString& category,
                                           const QString& description)
{
    map.SetParameter(kName, name);
    map.SetParameter(kCategory, category);
    map.SetParameter(kDescription, description);
    const QString locale = CurrentLocale();
    const int keys[3] = {kNames, kCategories, kDescriptions};
    const QString values[3] = {name, category, description};
    for (int i = 0; i < 3; ++i) {
        QVariantMap localized = map.value(keys[i]).toMap();
        localized.insert(locale, values[i]);
        map.SetParameter(keys[i], localized);
    }
}

// Written beside the target and renamed over it: the old file stays whole until the new one is complete.
bool SettingsTreeWidget::WriteSetting(const QString& path, const FilterParametersMap& map)
{
    return XMLSettingWriter().WriteSettingsToFile(path, map);
}

// Saves the filter's current parameters under a name the user confirms. Nothing on disk or in the
// tree changes before the dialog and the question about replacing are answered.
void SettingsTreeWidget::onSaveCurrentSetting()
{
    if (type != UserSettings || !pGenFilter) return;
    FilterParametersMap map;
    pGenFilter->GetCurrentParameters(map);
    QString name = map.value(kName).toString();
    QString category = map.value(kCategory).toString();
    QString description = map.value(kDescription).toString();
    if (!GetSettingNameAndCategory(name, category, description)) return;
    const QString path = PathFromCategoryAndName(map, category, name);
    if (!CanReplace(path, name)) return;
    UpdateSettingName(map, name, category, description);
    if (!WriteSetting(path, map)) {
        setCurrentItem(nullptr);
        Message(QMessageBox::Critical, tr("The file could not be written."));
        return;
    }
    // A single-selection view moves on to a neighbour when its current row is removed, and
    // NewItemSelected would then load that neighbour's file over the current parameters. Without a
    // current row this cannot happen.
    setCurrentItem(nullptr);
    RemoveItem(category, name);
    {
        // The filter takes over the new name, category and comment; its signals are held back
        // meanwhile, as the other parameters are those it already gave out above.
        const QSignalBlocker block(pGenFilter);
        pGenFilter->UseTheseParameters(map);
    }
    SettingsTreeWidget* user = theUserTree ? theUserTree : this;
    user->AddNewItem(name, category, path, description);
    user->StartDeferredSelection(category, name, false, false);
}

void SettingsTreeWidget::onEditSetting()
{
    QTreeWidgetItem* item = contextItem;
    if (!item || IsCategory(item)) return;
    QString name = item->text(0);
    QString category = ItemCategory(item);
    const QString oldPath = ItemPath(item);
    FilterParametersMap map;
    // A file that can no longer be read is not rewritten from nothing.
    if (!XMLSettingReader().ReadSettingsFromFile(oldPath, map)) {
        Message(QMessageBox::Critical, tr("The setting file could not be read."));
        return;
    }
    QString description = map.value(kDescription).toString();
    if (!GetSettingNameAndCategory(name, category, description)) return;
    const QString newPath = PathFromCategoryAndName(map, category, name);
    // A changed comment alone leaves the path the same; then there is nothing to ask and no old
    // file to delete.
    const bool otherFile = newPath != oldPath;
    if (otherFile && !CanReplace(newPath, name)) return;
    UpdateSettingName(map, name, category, description);
    if (!WriteSetting(newPath, map)) {
        Message(QMessageBox::Critical, tr("The file could not be written."));
        return;
    }
    // The new file is whole: the old one can go.
    if (otherFile && !TryToDeleteFile(oldPath)) return;
    // Drops the row of a setting that was overwritten. With name and category unchanged that is
    // the edited row itself; the next call then finds it already out of the tree, and parking has
    // kept the pointer valid.
    RemoveItem(category, name);
    RemoveItem(item);
    AddNewItem(name, category, newPath, description);
    StartDeferredSelection(category, name, true, false);
}

void SettingsTreeWidget::onDeleteSetting()
{
    QTreeWidgetItem* item = contextItem;
    if (!item || IsCategory(item)) return;
    if (!AskYesNo(this, tr("Are you sure you want to delete '%1'? This operation cannot be undone.").arg(item->text(0))))
        return;
    // The row goes only once the file is gone; if deleting fails, both stay.
    if (TryToDeleteFile(ItemPath(item))) RemoveItem(item);
}

// ---- export and e-mail

void SettingsTreeWidget::onExportSetting()
{
    QTreeWidgetItem* item = contextItem;
    if (!item || IsCategory(item)) return;
    QSettings settings;
    const QString group = FILTER_DIALOG_GROUP + "/" + internalFilterName;
    QString start = settings.value(group + "/" + FOLDER_FOR_EXPORT_STR).toString();
    if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString chosen = FileChooser::GetExistingDirectory(this, QString(), start);
    if (chosen.isEmpty()) return;
    settings.setValue(group + "/" + FOLDER_FOR_EXPORT_STR, chosen);
    const QString source = ItemPath(item);
    const QString target = chosen + "/" + QFileInfo(source).fileName();
    // canonicalFilePath is empty for a missing file, so the first test below keeps two missing
    // files from looking equal.
    const QString sourceCanonical = QFileInfo(source).canonicalFilePath();
    // Exporting a file onto itself needs neither a copy nor a removal.
    if (!sourceCanonical.isEmpty() && QFileInfo(target).canonicalFilePath() == sourceCanonical) {
        Message(QMessageBox::Information, tr("The setting file was exported successfully."));
        return;
    }
    if (QFileInfo::exists(target) &&
        !AskYesNo(this,
                  tr("'%1' already exists. Would you like to replace it? This operation cannot be undone.").arg(item->text(0))))
        return;
    QFile in(source);
    QSaveFile out(target);
    // QSaveFile replaces the target only in commit(), so a failure at an earlier step leaves an
    // existing file as it was. in.error() is asked separately because readAll has no way of its
    // own to report a failed read.
    const bool copied = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) &&
                        out.write(in.readAll()) >= 0 && in.error() == QFile::NoError && out.commit();
    if (copied)
        Message(QMessageBox::Information, tr("The setting file was exported successfully."));
    else
        Message(QMessageBox::Warning, tr("The setting file could not be exported."));
}

void SettingsTreeWidget::onEmailSetting()
{
    QTreeWidgetItem* item = contextItem;
    if (!item || IsCategory(item)) return;
    const QString path = ItemPath(item);
    QString error;
    if (!QFileInfo(path).isFile())
        error = tr("Unable to make a reference to the setting file.");
    else
        error = Mail::SendFile(path, tr("The setting file '%1' has been attached to this message.").arg(path));
    if (!error.isEmpty()) Message(QMessageBox::Critical, tr("Error detected while emailing the setting.\n\n%1").arg(error));
}

// ---- context menu

void SettingsTreeWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (type != UserSettings) return;
    contextItem = itemAt(event->pos());
    if (!contextItem || IsCategory(contextItem)) {
        contextItem = nullptr;
        return;
    }
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("settingsContextMenu"));
    menu.addAction(tr("Delete"), this, &SettingsTreeWidget::onDeleteSetting);
    menu.addAction(tr("Send By E-Mail"), this, &SettingsTreeWidget::onEmailSetting);
    menu.addAction(tr("Export"), this, &SettingsTreeWidget::onExportSetting);
    menu.addSeparator();
    menu.addAction(tr("Edit Name, Category, or Comment"), this, &SettingsTreeWidget::onEditSetting);
    // exec() returns after the chosen action's slot has run, so contextItem is valid for the slots
    // and is cleared only afterwards.
    menu.exec(viewport()->mapToGlobal(event->pos()));
    contextItem = nullptr;
}

// ---- drag and drop

QString SettingsTreeWidget::DragPayload(QTreeWidgetItem* item) const
{
    // Four fields joined by an asterisk, for example User*Art*Soft*path; a single space stands for
    // no category. ReadPayload takes them apart again and accepts nothing but four parts.
    const QString category = ItemCategory(item);
    return QStringList{type == UserSettings ? QStringLiteral("User") : QStringLiteral("Factory"),
                       category.isEmpty() ? QStringLiteral(" ") : category, item->text(0), ItemPath(item)}
        .join(QLatin1Char('*'));
}

void SettingsTreeWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragStart = event->position().toPoint();
        leftButtonDown = true;
    }
    QTreeWidget::mousePressEvent(event);
}

void SettingsTreeWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) leftButtonDown = false;
    QTreeWidget::mouseReleaseEvent(event);
}

void SettingsTreeWidget::mouseMoveEvent(QMouseEvent* event)
{
    // A drag begins once the pointer has moved by the platform's drag distance, horizontal and
    // vertical parts added, from where the button went down; shorter moves remain clicks.
    if (leftButtonDown && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - dragStart).manhattanLength() >= QApplication::startDragDistance())
        StartDragIfPosible();
    QTreeWidget::mouseMoveEvent(event);
}

void SettingsTreeWidget::StartDragIfPosible()
{
    // exec() below runs its own event loop, in which further mouse moves can come back here.
    if (dragging) return;
    QTreeWidgetItem* item = itemAt(dragStart);
    if (!item || IsCategory(item)) return;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(MimeType), DragPayload(item).toUtf8());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    dragging = true;
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    dragging = false;
    // The release that ends a drag does not reach mouseReleaseEvent, so the button state is reset
    // here.
    leftButtonDown = false;
}

void SettingsTreeWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(MimeType)))
        event->acceptProposedAction();
    else
        event->ignore();
}

// On a category the drop goes into it, on a setting into that setting's category. On empty space a
// factory setting keeps its own category, while a user setting ends up without one.
QString SettingsTreeWidget::TargetCategory(const QPoint& pos, const QString& payloadCategory, bool fromFactory) const
{
    QTreeWidgetItem* item = itemAt(pos);
    if (!item) return fromFactory ? payloadCategory : QString();
    if (IsCategory(item)) return item->text(0);
    return ItemCategory(item);
}

namespace {

struct Payload {
    bool valid = false;
    bool fromFactory = false;
    QString category;
    QString name;
    QString path;
};

Payload ReadPayload(const QMimeData* data, const char* type)
{
    Payload p;
    const QStringList parts =
        QString::fromUtf8(data->data(QString::fromLatin1(type))).split(QLatin1Char('*'), Qt::KeepEmptyParts);
    if (parts.size() != 4) return p;
    if (parts[0] != QLatin1String("User") && parts[0] != QLatin1String("Factory")) return p;
    p.valid = true;
    p.fromFactory = parts[0] == QLatin1String("Factory");
    p.category = parts[1] == QLatin1String(" ") ? QString() : parts[1];
    p.name = parts[2];
    p.path = parts[3];
    return p;
}

}  // namespace

void SettingsTreeWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (type != UserSettings) {
        event->ignore();
        return;
    }
    const Payload p = ReadPayload(event->mimeData(), MimeType);
    const QString target = TargetCategory(event->position().toPoint(), p.category, p.fromFactory);
    // A user setting over its own category would not move, so it is refused. A factory setting is
    // copied into the user folder, so there the same category is fine.
    if (!p.valid || (target == p.category && !p.fromFactory)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SettingsTreeWidget::dropEvent(QDropEvent* event)
{
    if (type != UserSettings) {
        event->ignore();
        return;
    }
    const Payload p = ReadPayload(event->mimeData(), MimeType);
    if (!p.valid) return;
    // The payload names a file: only a setting of this filter's own folders may be read, moved or removed.
    const QString originFolder = p.fromFactory ? (theFactoryTree ? theFactoryTree->folder : QString()) : folder;
    if (!PathLiesInside(p.path, originFolder) || !QFileInfo(p.path).isFile()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    FilterParametersMap map;
    if (!XMLSettingReader().ReadSettingsFromFile(p.path, map)) return;
    // Worked out before rows are removed, since that shifts what lies at the drop position.
    const QString target = TargetCategory(event->position().toPoint(), p.category, p.fromFactory);
    const QString newPath = PathFromCategoryAndName(map, target, map.value(kName).toString());
    const bool sameFile = QFileInfo(newPath).absoluteFilePath() == QFileInfo(p.path).absoluteFilePath();
    if (!sameFile && !CanReplace(newPath, p.name)) return;
    // Texts in other locales would still carry the old category, so on a change the three maps are
    // cut down to the current locale. The description kept is the one for that locale, or an empty
    // one.
    if (map.value(kCategory) != QVariant(target)) {
        const QString locale = CurrentLocale();
        const QVariant description = map.value(kDescriptions).toMap().value(locale, QString());
        map.SetParameter(kNames, QVariantMap{{locale, map.value(kName)}});
        map.SetParameter(kCategories, QVariantMap{{locale, target}});
        map.SetParameter(kCategory, target);
        map.SetParameter(kDescriptions, QVariantMap{{locale, description}});
    }
    if (!WriteSetting(newPath, map)) {
        Message(QMessageBox::Critical, tr("The file could not be written."));
        return;
    }
    RemoveItem(target, p.name);
    // A factory setting is only copied and keeps its file and row.
    if (!p.fromFactory) {
        // A move: the source goes once its copy is whole.
        if (!sameFile && !TryToDeleteFile(p.path)) return;
        RemoveItem(p.category, p.name);
    }
    const QString description = map.value(kDescriptions).toMap().value(CurrentLocale()).toString();
    AddNewItem(p.name, target, newPath, description);
    setCurrentItem(nullptr);
    // With nothing current, the deferred selection counts as a change, and so NewItemSelected
    // loads the new file.
    StartDeferredSelection(target, p.name, true, false);
}
