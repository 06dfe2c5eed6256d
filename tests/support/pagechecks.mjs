// What the web player's pages must hold at any size, checked in the page as
// a person would meet it: every control that shows lies inside the viewport
// and is big enough to hit with a thumb, and axe-core finds nothing serious.
import { AxePuppeteer } from '@axe-core/puppeteer';

// The phone and the desktop the pages are tried at.
export const Phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 };
export const Desktop = { width: 1366, height: 768, isMobile: false, hasTouch: false, deviceScaleFactor: 1 };

// The controls that show (within `root`) and fail: outside the viewport,
// or smaller than minPx on either side. Each as { what, box, why }.
// A control inside a scrolled list counts as inside when it lies within
// the page's scrollable width: it is reached by scrolling down, never
// sideways.
export function badTargets(page, { root = 'body', minPx = 44 } = {}) {
  return page.evaluate((rootSelector, min) => {
    const selector = 'button, a[href], select, input, textarea, summary, [role="slider"], [role="button"], '
      + '[role="menuitem"], [role="menuitemradio"], [role="tab"], [tabindex]:not([tabindex="-1"])';
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    const bad = [];
    const scope = document.querySelector(rootSelector) || document.body;
    for (const node of scope.querySelectorAll(selector)) {
      const style = getComputedStyle(node);
      if (style.visibility === 'hidden' || style.display === 'none' || node.closest('[hidden], [inert], [aria-hidden="true"]')) continue;
      const box = node.getBoundingClientRect();
      if (box.width === 0 && box.height === 0) continue;
      const what = `${node.tagName.toLowerCase()}${node.id ? `#${node.id}` : ''}${node.className && typeof node.className === 'string' ? `.${node.className.trim().split(/\s+/).join('.')}` : ''} "${(node.getAttribute('aria-label') || node.textContent || '').trim().slice(0, 40)}"`;
      const shown = { x: Math.round(box.x), y: Math.round(box.y + window.scrollY), w: Math.round(box.width), h: Math.round(box.height) };
      const why = [];
      if (box.left < -0.5 || box.right > width + 0.5) why.push('outside the viewport\'s width');
      // Fixed controls (a player's) must be on the screen; the page's own
      // are reached by scrolling down.
      const fixed = (() => { for (let n = node; n; n = n.parentElement) if (getComputedStyle(n).position === 'fixed') return true; return false; })();
      if (fixed && (box.top < -0.5 || box.bottom > height + 0.5)) why.push('outside the viewport\'s height');
      if (box.width < min - 0.5 || box.height < min - 0.5) why.push(`smaller than ${min}×${min}`);
      if (why.length) bad.push({ what, box: shown, why: why.join(', ') });
    }
    return bad;
  }, root, minPx);
}

// axe-core's serious and critical violations on the page as it is now
// (within `include`, when given), each as { id, impact, help, nodes }.
export async function seriousViolations(page, { include = null } = {}) {
  let axe = new AxePuppeteer(page);
  if (include) axe = axe.include(include);
  const results = await axe.analyze();
  return results.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => ({ id: v.id, impact: v.impact, help: v.help, nodes: v.nodes.slice(0, 5).map((n) => n.target.join(' ')) }));
}
