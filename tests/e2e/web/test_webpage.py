#!/usr/bin/env python3
"""The web page of a copy without a window, in a real headless Chromium.

Two real copies (both without a window: one serves the page, the other is
the peer it meets) and a directory service run as processes on loopback
addresses. The browser signs in, meets the other user, explores its
folders, searches, downloads, stops and resumes, sends an express message
and sees the answer, and is refused where it must be; every request it
makes stays on the copy's own origin.

    test_webpage.py ORVANE ORVANE_DIRECTORY

Exits 77 (skipped) only when Chromium, its driver or Selenium is missing.
Screenshots go to $ORVANE_SCREENSHOTS when it is set.
"""

import filecmp
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77
CHROMIUM = shutil.which('chromium') or '/usr/bin/chromium'
DRIVER = shutil.which('chromedriver') or '/usr/bin/chromedriver'

try:
    from selenium import webdriver
    from selenium.common.exceptions import (ElementClickInterceptedException, NoAlertPresentException,
                                            NoSuchElementException, StaleElementReferenceException,
                                            TimeoutException)
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print('SKIP: python3-selenium is not installed (scripts/packages.sh installs it)')
    sys.exit(SKIP)
if not (os.access(CHROMIUM, os.X_OK) and os.access(DRIVER, os.X_OK)):
    print('SKIP: chromium and chromium-driver are not installed (scripts/packages.sh installs them)')
    sys.exit(SKIP)

ORVANE, DIRECTORY = sys.argv[1], sys.argv[2]
WEB_ADDRESS, PEER_ADDRESS = '127.0.1.2', '127.0.1.3'
PEER_NICK = '<img src=x onerror=alert(1)>'
PORTS = [715, 717, 719, 721, 722, 724, 1027, 1029]
# Generous: CI is slower, and runs this under the sanitizers too.
WAIT = 60


def port_free(address, port):
    with socket.socket() as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind((address, port))
            return True
        except OSError:
            return False


def free_offset():
    # Below 32768, where the system takes the local ports of connections.
    for _ in range(200):
        offset = random.randrange(2000, 31000)
        if all(port_free(a, p + offset) for a in (WEB_ADDRESS, PEER_ADDRESS) for p in PORTS):
            return offset
    raise RuntimeError('no free port offset')


def free_port(address='127.0.0.1'):
    with socket.socket() as probe:
        probe.bind((address, 0))
        return probe.getsockname()[1]


class Copy:
    """A copy without a window, with its profile and control interface."""

    def __init__(self, root, name, nickname, address):
        self.profile = os.path.join(root, name)
        self.shared = os.path.join(self.profile, 'shared') + '/'
        self.downloads = os.path.join(self.profile, 'downloads') + '/'
        os.makedirs(self.shared)
        os.makedirs(self.downloads)
        os.chmod(self.profile, 0o700)
        with open(os.path.join(self.profile, 'orvane.ini'), 'w', newline='') as ini:
            ini.write(f'[user_config]\r\nnick_name={nickname}\r\nshared_folder={self.shared}\r\n'
                      f'downloads_folder={self.downloads}\r\n')
        self.address = address
        self.port = free_port()
        self.process = None
        self.log = os.path.join(root, name + '.log')

    def start(self, offset, directory, more=()):
        out = open(self.log, 'w')
        self.process = subprocess.Popen(
            [ORVANE, '--headless', '--profile', self.profile, '--address', self.address, '--port-offset',
             str(offset), '--directory', directory, '--control', str(self.port), *more],
            stdout=out, stderr=subprocess.STDOUT, env={k: v for k, v in os.environ.items()
                                                      if k not in ('DISPLAY', 'WAYLAND_DISPLAY')})

    def token(self):
        with open(os.path.join(self.profile, 'control.token')) as f:
            return f.read().strip()

    def api(self, method, path, body=None):
        request = urllib.request.Request(
            f'http://127.0.0.1:{self.port}{path}', method=method,
            data=None if body is None else json.dumps(body).encode(),
            headers={'Authorization': 'Bearer ' + self.token(), 'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, json.load(answer)
        except urllib.error.HTTPError as error:
            return error.code, json.load(error)

    def identifier(self):
        return self.api('GET', '/state')[1]['identifier']

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def until(condition, what, timeout=WAIT):
    """Waits for `condition` to hold, polling; fails naming `what`."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
            if value:
                return value
        except (OSError, KeyError, ValueError, urllib.error.URLError):
            pass
        if time.monotonic() > deadline:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(0.1)


class Test:
    def __init__(self, root):
        self.root = root
        self.failures = []
        self.screens = os.environ.get('ORVANE_SCREENSHOTS') or os.path.join(root, 'screens')
        os.makedirs(self.screens, exist_ok=True)

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
            print('FAIL: ' + what)
        else:
            print('ok: ' + what)

    def wait(self, condition, what, timeout=WAIT):
        try:
            # The page redraws what changed: an element found may be gone a moment later.
            return WebDriverWait(self.driver, timeout, poll_frequency=0.1,
                                 ignored_exceptions=(StaleElementReferenceException, NoSuchElementException,
                                                     ElementClickInterceptedException)).until(lambda d: condition())
        except TimeoutException:
            raise AssertionError('timed out waiting for ' + what)

    def run(self):
        self.directory = subprocess.Popen(
            [DIRECTORY, '--listen', '127.0.0.1:0', '--db', os.path.join(self.root, 'directory.sqlite')],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.directory.stdout.readline().strip()
        assert line.startswith('orvane-directory listening on 127.0.0.1:'), line
        directory = 'http://127.0.0.1:%s/' % line.rsplit(':', 1)[1]
        offset = free_offset()

        self.peer = Copy(self.root, 'peer', PEER_NICK, PEER_ADDRESS)
        self.web = Copy(self.root, 'web', 'webuser', WEB_ADDRESS)
        os.makedirs(os.path.join(self.peer.shared, 'music'))
        self.song = os.path.join(self.peer.shared, 'music', 'song-web.bin')
        with open(self.song, 'wb') as f:
            f.write(random.randbytes(3 * 1024 * 1024 + 17))
        # Slowed by the download limit set on the page, so that it is still
        # on its way when Stop is pressed.
        self.big = os.path.join(self.peer.shared, 'big-web.bin')
        with open(self.big, 'wb') as f:
            f.write(random.randbytes(24 * 1024 * 1024))

        self.peer.start(offset, directory)
        until(lambda: self.peer.api('GET', '/state')[1]['state'] == 'running', 'the peer running')
        # The page on the "home network" too: HTTPS on the copy's address.
        self.secure_port = free_port(WEB_ADDRESS)
        self.web.start(offset, directory, ['--control-listen', f'{WEB_ADDRESS}:{self.secure_port}'])
        until(lambda: self.web.api('GET', '/state')[1]['state'] == 'running', 'the web copy running')
        self.peer_id = self.peer.identifier()

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage', '--disable-gpu',
                         '--window-size=1280,900', '--no-first-run', '--disable-extensions',
                         '--disable-background-networking', '--disable-component-update', '--disable-sync',
                         '--disable-default-apps', '--metrics-recording-only', '--no-default-browser-check',
                         '--disable-features=OptimizationHints,Translate,MediaRouter'):
            options.add_argument(argument)
        options.set_capability('goog:loggingPrefs', {'performance': 'ALL', 'browser': 'ALL'})
        # The copy's own certificate is signed by nobody: the user compares
        # its keyprint, as the test does below.
        options.set_capability('acceptInsecureCerts', True)
        self.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        self.driver.set_page_load_timeout(WAIT)
        try:
            self.browse()
        finally:
            self.driver.quit()

    def click(self, selector):
        self.wait(lambda: self.find(selector).click() or True, "a click on " + selector)

    def find(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def finds(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def text(self, selector):
        found = self.finds(selector)
        return found[0].text if found else ''

    def sign_in(self, secret):
        box = self.find('#secret')
        box.clear()
        box.send_keys(secret)
        self.click('#signin-button')

    def fetch(self, method, path, headers):
        """A request made by the page's own script, as another script on it would."""
        return self.driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'fetch(arguments[1], {method: arguments[0], headers: arguments[2], body: arguments[3]})'
            '.then((r) => done(r.status)).catch((e) => done(String(e)));',
            method, path, headers, json.dumps({'text': 'no csrf'}))

    def download_row(self, name):
        for row in self.finds('#downloads tr'):
            if row.find_element(By.CSS_SELECTOR, 'td.name').text == name:
                return row
        return None

    def row_id(self, name):
        return self.wait(lambda: self.download_row(name).get_attribute('data-id'), 'the row of ' + name)

    def row_cell(self, name, selector):
        row = self.download_row(name)
        return row.find_element(By.CSS_SELECTOR, selector) if row else None

    def status_of(self, name):
        cell = self.row_cell(name, '.status')
        return cell.text if cell else ''

    def percent_of(self, name):
        bar = self.row_cell(name, '.bar')
        return int(bar.get_attribute('aria-valuenow')) if bar else -1

    def browse(self):
        d = self.driver
        origin = f'http://127.0.0.1:{self.web.port}'
        d.get(origin + '/')

        # A wrong token is refused and the sign-in page stays.
        self.sign_in('0' * 64)
        self.wait(lambda: 'neither' in self.text('#signin-error'), 'the wrong token refused')
        self.check(not self.finds('#users'), 'a wrong token shows nothing of the copy')
        self.sign_in(self.web.token())
        self.wait(lambda: self.finds('#users') and self.text('#own-nickname') == 'webuser', 'the page after sign-in')
        self.check(self.text('#start-state') == 'running', 'the copy shows as running')
        self.check('orvane_session' not in d.execute_script('return document.cookie'),
                   'the session cookie is out of reach of scripts (HttpOnly)')

        # The other user, its nickname as text, and nothing run from it.
        peer_row = f'#users li[data-id="{self.peer_id}"]'
        self.wait(lambda: self.finds(peer_row), 'the other user in the users tree')
        self.check(self.text(peer_row + ' .nick') == PEER_NICK, 'the nickname shows as the text it is')
        self.check(not self.finds('#users img'), 'no element was made from the nickname')
        self.wait(lambda: self.finds(peer_row + ' .lock'), 'the lock of a secure peer')
        self.check('keyprint' in self.find(peer_row + ' .lock').get_attribute('title').lower(),
                   'the lock tells the keyprint')
        self.click(peer_row)
        self.wait(lambda: self.text('#user-name') == PEER_NICK, 'the selected user panel')
        self.screenshot('desktop-users')

        # Explore its folders.
        self.click('#explore-button')
        self.wait(lambda: self.finds('#explorer-entries tr[data-name="music"]'), 'the root folder listed')
        self.check(bool(self.finds('#explorer-entries tr[data-name="big-web.bin"] button.download')),
                   'a file of the root with its Download button')
        self.click('#explorer-entries tr[data-name="music"] button')
        self.wait(lambda: self.finds('#explorer-entries tr[data-name="song-web.bin"]'), 'the music folder listed')
        self.screenshot('desktop-explorer')
        self.check('music' in self.text('#explorer-path'), 'the path shows the folder')

        # Search, and download from a result; the bar reaches 100 % live.
        self.click('[data-tab=search]')
        self.find('#search-keywords').send_keys('song-web')
        self.click('#search-button')
        result = '#search-results tr[data-path="music\\\\song-web.bin"] button.download'
        self.wait(lambda: self.finds(result), 'the search result')
        self.screenshot('desktop-search')
        self.click(result)
        self.click('[data-tab=transfers]')
        self.wait(lambda: self.status_of('song-web.bin') == 'Completed' and self.percent_of('song-web.bin') == 100,
                  'the download completed, its bar at 100 %')
        self.wait(lambda: self.row_cell('song-web.bin', '.fill').size['width']
                  >= self.row_cell('song-web.bin', '.bar').size['width'] - 1, 'the bar drawn full')
        self.check(filecmp.cmp(self.song, os.path.join(self.web.downloads, 'song-web.bin'), shallow=False),
                   'the downloaded file is byte-identical')
        self.check(not self.row_cell('song-web.bin', 'button.stop').is_enabled(),
                   'a completed download offers no Stop')

        # A whole folder, from the explorer.
        self.click('[data-tab=explorer]')
        self.click('#explorer-up')
        self.wait(lambda: self.finds('#explorer-entries tr[data-name="big-web.bin"] button.download'), 'the root again')
        self.click('#explorer-entries tr[data-name="music"] button.download-folder')
        self.click('[data-tab=transfers]')
        self.wait(lambda: self.status_of('music/song-web.bin') == 'Completed', 'the folder downloaded')
        self.check(filecmp.cmp(self.song, os.path.join(self.web.downloads, 'music', 'song-web.bin'), shallow=False),
                   'the folder\'s file is byte-identical, in its folder')

        # A download limit set on the page keeps the next one on its way
        # long enough to stop and resume it.
        self.set_limit(2048)
        self.check(self.web.api('GET', '/state')[1]['downloadLimit'] == 2048, 'the limit set from the page')
        self.click('[data-tab=explorer]')
        self.click('#explorer-entries tr[data-name="big-web.bin"] button.download')
        self.click('[data-tab=transfers]')
        self.wait(lambda: self.status_of('big-web.bin') == 'Downloading' and 0 < self.percent_of('big-web.bin') < 100,
                  'the large download under way')
        first = self.percent_of('big-web.bin')
        self.wait(lambda: self.percent_of('big-web.bin') > first, 'the bar moving without a reload')
        self.wait(lambda: 'Kb/s' in self.row_cell('big-web.bin', '.speed').text, 'its speed shown')
        self.screenshot('desktop-transfers')
        self.click(f'#downloads tr[data-id="{self.row_id("big-web.bin")}"] button.stop')
        self.wait(lambda: self.status_of('big-web.bin') == 'Stoped', 'the download stopped')
        stopped_at = self.percent_of('big-web.bin')
        self.check(stopped_at < 100, 'it stopped before its end')
        self.click(f'#downloads tr[data-id="{self.row_id("big-web.bin")}"] button.resume')
        self.wait(lambda: self.status_of('big-web.bin') == 'Downloading', 'the download resumed')
        self.set_limit(0)
        self.click('[data-tab=transfers]')
        self.wait(lambda: self.status_of('big-web.bin') == 'Completed' and self.percent_of('big-web.bin') == 100,
                  'the resumed download completed')
        self.check(filecmp.cmp(self.big, os.path.join(self.web.downloads, 'big-web.bin'), shallow=False),
                   'the resumed file is byte-identical')

        # An express message, and the answer in the log.
        self.click(peer_row)
        self.find('#message-text').send_keys('hello from the page')
        self.click('#message-send')
        web_id = self.web.identifier()
        until(lambda: any('hello from the page' in line for line in open(self.peer.log)), 'the message at the peer')
        status, _ = self.peer.api('POST', f'/users/{web_id}/messages', {'text': 'answer <b>bold</b> & more'})
        self.check(status == 202, 'the peer answers')
        self.click('[data-tab=log]')
        self.wait(lambda: any('answer <b>bold</b> & more' in li.text for li in self.finds('#log li')),
                  'the answer in the log')
        self.wait(lambda: 'answer <b>bold</b> & more' in self.text('#messages li .text'), 'the answer among the messages')
        self.check(not self.finds('#log b, #messages b'), 'the answer shows as text')
        self.screenshot('desktop-log')

        # A request without the CSRF token is refused; with it, it goes.
        path = f'/users/{self.peer_id}/messages'
        self.check(self.fetch('POST', path, {'Content-Type': 'application/json'}) == 403,
                   'a request without the CSRF token is refused')
        csrf = d.execute_script('return page.csrf')
        self.check(self.fetch('POST', path, {'Content-Type': 'application/json', 'X-CSRF-Token': csrf}) == 202,
                   'the same request with the token goes')

        try:
            d.switch_to.alert
            self.check(False, 'no script from a peer ran (an alert is open)')
        except NoAlertPresentException:
            self.check(True, 'no script from a peer ran')

        self.click('[data-tab=transfers]')
        self.screenshot('desktop')
        d.set_window_size(390, 844)
        d.execute_script('window.scrollTo(0, 0)')
        self.screenshot('phone')
        self.click('[data-tab=transfers]')
        d.execute_script('document.querySelector(".tabs").scrollIntoView()')
        self.screenshot('phone-transfers')

        # Every request stayed on the copy's origin.
        urls = []
        for entry in d.get_log('performance'):
            message = json.loads(entry['message'])['message']
            if message.get('method') == 'Network.requestWillBeSent':
                urls.append(message['params']['request']['url'])
        others = [u for u in urls if not (u.startswith(origin + '/') or u.startswith('data:'))]
        self.check(bool(urls) and not others, 'no request left for another origin: %s' % others)
        violations = [e['message'] for e in d.get_log('browser') if 'Content Security Policy' in e['message']]
        self.check(not violations, 'the page breaks none of its own policy: %s' % violations)

        # Over HTTPS on the copy's address: the keyprint printed at start is
        # the one of the certificate shown, and the page works there too.
        secure = f'https://{WEB_ADDRESS}:{self.secure_port}'
        printed = open(self.web.log).read()
        keyprint = self.web.api('GET', '/state')[1]['keyprint']
        self.check(f'Web page on {secure}/' in printed and f"keyprint: {keyprint}" in printed,
                   'the copy printed where the page is and its keyprint')
        d.set_window_size(1280, 900)
        d.get(secure + '/')
        self.sign_in(self.web.token())
        self.wait(lambda: self.finds('#users') and self.text('#own-nickname') == 'webuser', 'the page over HTTPS')
        self.wait(lambda: 'on' in self.find('#live').get_attribute('class'), 'its event stream over HTTPS')
        self.wait(lambda: self.finds(peer_row), 'the other user over HTTPS')
        cookies = {c['name']: c for c in d.get_cookies()}
        self.check(cookies.get('orvane_session', {}).get('secure') is True
                   and cookies['orvane_session'].get('httpOnly') is True
                   and cookies['orvane_session'].get('sameSite') == 'Strict', 'the cookie over HTTPS is Secure')
        urls = [json.loads(e['message'])['message']['params']['request']['url'] for e in d.get_log('performance')
                if json.loads(e['message'])['message'].get('method') == 'Network.requestWillBeSent']
        others = [u for u in urls if not (u.startswith(secure + '/') or u.startswith('data:'))]
        self.check(bool(urls) and not others, 'over HTTPS no request left for another origin: %s' % others)

    def set_limit(self, kib):
        self.click('[data-tab=settings]')
        self.wait(lambda: self.find('#set-downlimit').get_attribute('value') != '', 'the settings loaded')
        box = self.find('#set-downlimit')
        box.clear()
        box.send_keys(str(kib))
        self.click('#settings-form button[type=submit]')
        until(lambda: self.web.api('GET', '/state')[1]['downloadLimit'] == kib, 'the limit in force')
        self.wait(lambda: self.text('#settings-result') == 'Saved', 'the page saying so')
        self.screenshot('desktop-settings')

    def screenshot(self, name):
        self.driver.save_screenshot(os.path.join(self.screens, name + '.png'))

    def stop(self):
        for copy in (getattr(self, 'web', None), getattr(self, 'peer', None)):
            if copy:
                copy.stop()
        if getattr(self, 'directory', None):
            self.directory.terminate()
            self.directory.wait(20)


def main():
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix='orvane-web-') as root:
        test = Test(root)
        try:
            test.run()
        except Exception as error:  # the logs tell what the copies saw
            test.failures.append(repr(error))
            print('FAIL: %r' % error)
        finally:
            test.stop()
            if test.failures:
                for copy in ('web', 'peer'):
                    path = os.path.join(root, copy + '.log')
                    if os.path.exists(path):
                        print(f'---- {copy} log ----\n' + open(path, errors='replace').read()[-6000:])
    passed = 0 if test.failures else 1
    print('took %.0f s' % (time.monotonic() - started))
    print('%d passed, %d failed' % (passed, 1 - passed))
    return 1 if test.failures else 0


if __name__ == '__main__':
    sys.exit(main())
