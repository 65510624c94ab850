/* A weston module for tests: gives the compositor a seat with a keyboard and a pointer (weston's
 * headless backend has none), and presses and releases Escape on that keyboard each time weston
 * receives SIGUSR2. Load it with `weston --modules=/path/to/weston_seat.so`. */
#include <linux/input-event-codes.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>

#include <libweston/libweston.h>

/* Exported by libweston 10 but declared only in its private headers. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *compositor, const char *name);
void weston_seat_release(struct weston_seat *seat);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
int weston_seat_init_pointer(struct weston_seat *seat);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
                enum wl_keyboard_key_state state, enum weston_key_state_update update_state);

struct test_seat {
	struct weston_seat seat;
	struct wl_event_source *escape_signal;
	struct wl_listener compositor_destroyed;
};

/* SIGUSR2: one Escape key press and release, sent to the surface with keyboard focus. */
static int press_escape(int signal_number, void *data)
{
	struct test_seat *test = data;
	struct timespec now;
	(void)signal_number;
	weston_compositor_get_time(&now);
	notify_key(&test->seat, &now, KEY_ESC, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
	weston_compositor_get_time(&now);
	notify_key(&test->seat, &now, KEY_ESC, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
	return 0;
}

static void release_seat(struct wl_listener *listener, void *data)
{
	struct test_seat *test = wl_container_of(listener, test, compositor_destroyed);
	(void)data;
	wl_list_remove(&test->compositor_destroyed.link);
	wl_event_source_remove(test->escape_signal);
	weston_seat_release(&test->seat);
	free(test);
}

/* Called by weston when it loads the module; 0 on success. */
WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	struct wl_event_loop *loop = wl_display_get_event_loop(compositor->wl_display);
	struct test_seat *test = calloc(1, sizeof *test);
	(void)argc;
	(void)argv;
	if (test == NULL)
		return -1;
	weston_seat_init(&test->seat, compositor, "test-seat");
	/* A null keymap takes the compositor's own (its xkb rule names). */
	if (weston_seat_init_keyboard(&test->seat, NULL) < 0 || weston_seat_init_pointer(&test->seat) < 0) {
		weston_seat_release(&test->seat);
		free(test);
		return -1;
	}
	test->escape_signal = wl_event_loop_add_signal(loop, SIGUSR2, press_escape, test);
	if (test->escape_signal == NULL) {
		weston_seat_release(&test->seat);
		free(test);
		return -1;
	}
	test->compositor_destroyed.notify = release_seat;
	wl_signal_add(&compositor->destroy_signal, &test->compositor_destroyed);
	return 0;
}
