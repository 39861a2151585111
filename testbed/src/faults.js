// Fault rules: later requests that match a rule get its action instead of (or
// before) the normal answer. Rules are tried in the order they were added; the
// first one that matches and has uses left wins.

const TARGETS = new Set(['platform', 'store']);
const DROPS = new Set(['before-response', 'mid-body']);

/**
 * Checks a rule as posted to the control endpoint. Returns the normalized rule
 * or throws an Error whose message says what is wrong.
 */
export function parseFaultRule(input) {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) {
    throw new Error('fault rule must be a JSON object');
  }
  const { target, method, path, times, after, action } = input;
  if (!TARGETS.has(target)) {
    throw new Error('target must be "platform" or "store"');
  }
  if (method !== undefined && (typeof method !== 'string' || method === '')) {
    throw new Error('method must be a non-empty string');
  }
  if (typeof path !== 'string') {
    throw new Error('path must be a regular expression string');
  }
  let pattern;
  try {
    pattern = new RegExp(path);
  } catch (err) {
    throw new Error(`path is not a valid regular expression: ${err.message}`);
  }
  if (times !== undefined && !(Number.isInteger(times) && times > 0)) {
    throw new Error('times must be a positive integer');
  }
  if (after !== undefined && !(Number.isInteger(after) && after >= 0)) {
    throw new Error('after must be a non-negative integer');
  }
  if (action === null || typeof action !== 'object' || Array.isArray(action)) {
    throw new Error('action must be a JSON object');
  }
  const { status, body, delayMs, drop, headers } = action;
  if (headers !== undefined) {
    if (headers === null || typeof headers !== 'object' || Array.isArray(headers) ||
        !Object.values(headers).every((v) => typeof v === 'string')) {
      throw new Error('action.headers must be an object of header names to text values');
    }
    if (status === undefined) throw new Error('action.headers goes with action.status');
  }
  if (status !== undefined && !(Number.isInteger(status) && status >= 100 && status <= 599)) {
    throw new Error('action.status must be an HTTP status code');
  }
  if (delayMs !== undefined && !(Number.isFinite(delayMs) && delayMs >= 0)) {
    throw new Error('action.delayMs must be a non-negative number');
  }
  if (drop !== undefined && !DROPS.has(drop)) {
    throw new Error('action.drop must be "before-response" or "mid-body"');
  }
  if (drop === 'mid-body' && target !== 'store') {
    throw new Error('action.drop "mid-body" applies to the store only');
  }
  if (drop !== undefined && status !== undefined) {
    throw new Error('action takes either status or drop, not both');
  }
  if (status === undefined && delayMs === undefined && drop === undefined) {
    throw new Error('action needs status, delayMs or drop');
  }
  return {
    target,
    method: method === undefined ? undefined : method.toUpperCase(),
    path,
    pattern,
    times: times === undefined ? Infinity : times,
    after: after ?? 0,
    action: { status, body, delayMs, drop, headers },
  };
}

export class FaultRules {
  constructor() {
    this.rules = [];
    this.nextId = 1;
  }

  add(input) {
    const rule = { id: this.nextId++, ...parseFaultRule(input), used: 0, passed: 0 };
    this.rules.push(rule);
    return rule;
  }

  clear() {
    this.rules = [];
  }

  /** Takes one use of the first rule matching the request, or returns null. */
  take(target, method, url) {
    for (const rule of this.rules) {
      if (rule.target !== target || rule.used >= rule.times) continue;
      if (rule.method !== undefined && rule.method !== method.toUpperCase()) continue;
      if (!rule.pattern.test(url)) continue;
      if (rule.passed < rule.after) {
        rule.passed += 1;
        continue;
      }
      rule.used += 1;
      return rule.action;
    }
    return null;
  }

  list() {
    return this.rules.map(({ id, target, method, path, times, after, action, used, passed }) => ({
      id,
      target,
      method,
      path,
      times: times === Infinity ? null : times,
      after,
      used,
      passed,
      action,
    }));
  }
}
