#pragma once

#include <QPoint>
#include <QString>
#include <QTreeWidget>

#include "framework/FilterParameters.h"

enum SettingsType { FactorySettings = 0, UserSettings = 1 };

// One tree of setting files of the running filter: the factory settings shipped with the product (read only)
// or the user's own. Uncategorised settings come first, then one item per category holding its settings.
// Choosing a setting loads it into the filter. The user tree also saves, edits, deletes, exports and mails
// settings and takes drops of settings from both trees.
class SettingsTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit SettingsTreeWidget(SettingsType type);
    ~SettingsTreeWidget() override;

    static SettingsTreeWidget* theUserTree;
    static SettingsTreeWidget* theFactoryTree;

    SettingsType Type() const { return type; }
    QString Folder() const { return folder; }

    // Selects the setting 10 ms later; load false selects it without reading its file, clear true clears the
    // selection again once the setting is found. An empty category means an uncategorised setting.
    void SelectSetting(const QString& category, const QString& name, bool loadOnSelect, bool clearAfterSelect);
    bool UseSettingsFromFile(const QString& path);
    bool ANodeIsSelected() const;
    QTreeWidgetItem* AddNewItem(const QString& name, const QString& category, const QString& path,
                                const QString& description);
    void InsertTopLevelItemInOrder(QTreeWidgetItem* item);
    void RemoveItem(QTreeWidgetItem* item);
    void RemoveItem(const QString& category, const QString& name);
    static QString WrapDescription(const QString& description);

    // The user settings file of a category and name.
    QString PathFromCategoryAndName(const FilterParametersMap& map, const QString& category, const QString& name) const;
    bool CanReplace(const QString& path, const QString& name);
    bool TryToDeleteFile(const QString& path);
    bool GetSettingNameAndCategory(QString& name, QString& category, QString& description);
    static void UpdateSettingName(FilterParametersMap& map, const QString& name, const QString& category,
                                  const QString& description);

    // The setting item the context menu acts on; tests set it as a click would.
    void SetContextItem(QTreeWidgetItem* item) { contextItem = item; }
    static constexpr const char* MimeType = "kelvora/setting";
    // The drag payload of a setting item: origin, category (a space when empty), name and path, joined by "*".
    QString DragPayload(QTreeWidgetItem* item) const;

signals:
    void AddUndoStep();

public slots:
    bool PopulateList();
    void NewItemSelected();
    void onSaveCurrentSetting();
    void movetoNextSetting();
    void movetoPreviousSetting();
    void onDeleteSetting();
    void onEmailSetting();
    void onExportSetting();
    void onEditSetting();
    void SelectASetting();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    SettingsTreeWidget* OtherTree() const;
    void Step(bool next);
    void StartDragIfPosible();
    void StartDeferredSelection(const QString& category, const QString& name, bool load, bool clear);
    bool WriteSetting(const QString& path, const FilterParametersMap& map);
    // The category a drop at `pos` lands in; `payloadCategory` and `fromFactory` decide for empty space.
    QString TargetCategory(const QPoint& pos, const QString& payloadCategory, bool fromFactory) const;
    void Message(int icon, const QString& text);
    void Park(QTreeWidgetItem* item);
    void FreeParked();

    SettingsType type;
    QString folder;
    QString internalFilterName;
    QTreeWidgetItem* contextItem = nullptr;
    QPoint dragStart;
    bool leftButtonDown = false;
    bool skipNextLoad = false;
    QString pendingCategory;
    QString pendingName;
    bool loadOnSelect = false;
    bool clearAfterSelect = false;
    bool dragging = false;
    QList<QTreeWidgetItem*> parked;
};
