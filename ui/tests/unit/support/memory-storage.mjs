// A Web Storage stand-in: the same methods over a Map, with a switch that makes every access throw.
export class MemoryStorage {
  constructor(entries = {}) {
    this.map = new Map(Object.entries(entries));
    this.failing = false;
  }
  #check() {
    if (this.failing) throw new Error('storage unavailable');
  }
  get length() {
    this.#check();
    return this.map.size;
  }
  key(index) {
    this.#check();
    return [...this.map.keys()][index] ?? null;
  }
  getItem(key) {
    this.#check();
    return this.map.has(key) ? this.map.get(key) : null;
  }
  setItem(key, value) {
    this.#check();
    this.map.set(key, String(value));
  }
  removeItem(key) {
    this.#check();
    this.map.delete(key);
  }
  entries() {
    return Object.fromEntries(this.map);
  }
}
