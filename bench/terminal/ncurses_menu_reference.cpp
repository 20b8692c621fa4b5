// The yardstick for the terminal back end: about the least an ncurses
// program needs to show the same screen (a framed window with a caption and
// a menu bar "File Help") and the same File drop-down, worked from the keyboard:
// F10 enters the bar, Down or Enter opens File, Up and Down move, Escape goes
// back a step, q ends.
#include <curses.h>

#include <clocale>

namespace {

enum Pair : short { FramePair = 1, HighlightPair = 2 };

constexpr const char* items[] = {"New", "Exit"};
constexpr int item_count = 2;

void draw_frame(bool bar_hot) {
    bkgd(COLOR_PAIR(FramePair));
    erase();
    box(stdscr, 0, 0);
    mvaddstr(1, 2, "Quorlin Example");
    mvaddstr(1, COLS - 3, "X");
    if (bar_hot) attron(COLOR_PAIR(HighlightPair));
    mvaddstr(2, 1, " File ");
    if (bar_hot) attroff(COLOR_PAIR(HighlightPair));
    mvaddstr(2, 7, " Help ");
}

void draw_drop_down(WINDOW* w, int hot) {
    wbkgd(w, COLOR_PAIR(FramePair));
    box(w, 0, 0);
    for (int i = 0; i < item_count; ++i) {
        if (i == hot) wattron(w, COLOR_PAIR(HighlightPair));
        mvwprintw(w, 1 + i, 1, " %-4s ", items[i]);
        if (i == hot) wattroff(w, COLOR_PAIR(HighlightPair));
    }
    wmove(w, 1 + hot, 2);
}

}  // namespace

int main() {
    std::setlocale(LC_ALL, "");
    set_escdelay(25);  // the back end's own wait for a lone Escape
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    init_pair(FramePair, COLOR_BLACK, COLOR_WHITE);
    init_pair(HighlightPair, COLOR_WHITE, COLOR_BLUE);
    curs_set(0);

    bool in_bar = false;
    WINDOW* menu = nullptr;
    int hot = 0;
    draw_frame(false);
    refresh();
    for (;;) {
        int key = wgetch(menu ? menu : stdscr);
        if (key == 'q') break;
        if (menu) {
            if (key == KEY_DOWN || key == KEY_UP) {
                hot = (hot + 1) % item_count;
                draw_drop_down(menu, hot);
                wrefresh(menu);
            } else if (key == 27) {
                delwin(menu);
                menu = nullptr;
                touchwin(stdscr);
                move(2, 2);
                refresh();
            }
        } else if (in_bar) {
            if (key == KEY_DOWN || key == '\r' || key == '\n') {
                hot = 0;
                menu = newwin(4, 8, 3, 1);
                keypad(menu, TRUE);
                draw_drop_down(menu, hot);
                wrefresh(menu);
            } else if (key == 27 || key == KEY_F(10)) {
                in_bar = false;
                draw_frame(false);
                curs_set(0);
                refresh();
            }
        } else if (key == KEY_F(10)) {
            in_bar = true;
            draw_frame(true);
            move(2, 2);
            curs_set(1);
            refresh();
        }
    }
    if (menu) delwin(menu);
    endwin();
    return 0;
}
