// The bin's column header: sections the user moves, resizes and hides
// (through a menu of all 24 columns), and the layout kept in the settings
// store as the array "bin/column_settings", one entry per column in
// logical order, read back exactly as it was saved.
#pragma once

#include <QHeaderView>

#include <memory>

class QAction;
class QovMenu;

class QovBrowserHeaderView : public QHeaderView {
    Q_OBJECT
public:
    // Widths outside 1 to this take the column table's.
    static constexpr int kMaxStoredWidth = 10000;

    QovBrowserHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~QovBrowserHeaderView() override;

    // The column menu, once the header's context menu was asked for.
    QovMenu* columnMenu() const { return m_menu.get(); }

public slots:
    void loadPersistantGUISettings();
    void savePersistantGUISettings();
    void changeColumnVisibility(QAction* action);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void fillColumnMenu();

    std::unique_ptr<QovMenu> m_menu;
};
